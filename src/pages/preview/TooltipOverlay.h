#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <set>

namespace tx5
{

/** The wave preview page's tutorial layer: covers the page, dims it and shows one card for a step, in
    English or Spanish. Ids marked "Don't show again" and the language live in "tooltip_settings.json" in
    the per-user folder. Message thread. */
class TooltipOverlay : public juce::Component
{
public:
    struct TooltipDefinition
    {
        juce::String id, title, titleEs, body, bodyEs;
        juce::StringArray tips, tipsEs;
        int step = 0;
        int totalSteps = 3;
    };

    TooltipOverlay();
    ~TooltipOverlay() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** Shows the card unless the id was marked "Don't show again". */
    void showTooltip (const juce::String& id);
    void forceShowTooltip (const juce::String& id);
    void hideTooltip();
    bool hasSeenTooltip (const juce::String& id) const { return seenTooltips_.count (id) > 0; }
    void addTooltip (const TooltipDefinition& definition);
    void loadSettings();
    void saveSettings() const;
    juce::Rectangle<int> calculateTooltipBounds() const;

    static juce::File settingsFile();

    bool isShowingTooltip() const noexcept { return isShowing_; }
    const juce::String& getCurrentTooltipId() const noexcept { return currentTooltipId_; }
    bool isSpanish() const noexcept { return useSpanish_; }
    juce::TextButton& getGotItButton() noexcept { return gotItButton_; }
    juce::TextButton& getDontShowButton() noexcept { return dontShowButton_; }
    juce::TextButton& getLanguageButton() noexcept { return languageButton_; }

private:
    void registerTooltips();
    void refreshButtonTexts();

    std::map<juce::String, TooltipDefinition> tooltips_;
    std::set<juce::String> seenTooltips_;
    juce::String currentTooltipId_;
    bool useSpanish_ = false;
    bool isShowing_ = false;
    juce::TextButton gotItButton_ { "Got it!" };
    juce::TextButton dontShowButton_ { "Don't show again" };
    juce::TextButton languageButton_ { "ES" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipOverlay)
};

} // namespace tx5
