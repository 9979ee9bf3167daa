#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

/** A small outlined button of the filter bar that lights up under the mouse; a right click can run its own
    action. Message thread. */
class NeonGlowButton final : public juce::TextButton
{
public:
    explicit NeonGlowButton (juce::Colour baseColour, const juce::String& text = {});

    /** Gets the mouse's screen position on a right click; without it a right click is a normal press. */
    std::function<void (juce::Point<int> screenPosition)> onRightClick;

    juce::Colour getBaseColour() const noexcept { return baseColour_; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::Colour baseColour_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NeonGlowButton)
};

} // namespace tx5
