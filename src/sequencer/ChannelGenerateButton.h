#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

/** The "G" button beside a sequencer row: generates a pattern for that row. Message thread. */
class ChannelGenerateButton final : public juce::Component
{
public:
    ChannelGenerateButton (int row, int category, std::function<void (int row)> onGenerate);

    int getRow() const noexcept { return row_; }
    int getCategory() const noexcept { return category_; }

    std::function<void (int row)> onGenerate;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

private:
    int row_;
    int category_;
    bool hovered_ = false;
};

} // namespace tx5
