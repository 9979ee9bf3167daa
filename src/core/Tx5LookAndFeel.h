#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

/** The program's default look-and-feel: dark rounded buttons with a cyan outline, triangle tree arrows. */
class Tx5LookAndFeel : public juce::LookAndFeel_V4
{
public:
    Tx5LookAndFeel();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
    void drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                   bool isOpen, bool isMouseOver) override;

    static constexpr juce::uint32 buttonColour = 0xFF1A1A2E;
    static constexpr juce::uint32 outlineColour = 0xFF00FFFF;
};

} // namespace tx5
