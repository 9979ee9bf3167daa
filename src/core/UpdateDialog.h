#pragma once

#include "core/UpdateCheckService.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

/** The new version and its change notes with "Update Now" and "Later". Never closes itself: the owner
    sets both callbacks and deletes the dialog. Message thread. */
class UpdateDialog final : public juce::Component
{
public:
    explicit UpdateDialog (const UpdateInfo& info);

    std::function<void()> onLater;
    std::function<void()> onUpdateNow;

    const UpdateInfo& getInfo() const { return info_; }
    juce::TextButton& getUpdateNowButton() { return updateNowButton_; }
    juce::TextButton& getLaterButton() { return laterButton_; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int dialogWidth = 380;
    static constexpr int dialogHeight = 320;
    static constexpr int margin = 24;
    static constexpr int noteLineHeight = 22;

private:
    UpdateInfo info_;
    juce::TextButton updateNowButton_ { "Update Now" };
    juce::TextButton laterButton_ { "Later" };
};

} // namespace tx5
