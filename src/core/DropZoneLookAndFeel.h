#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

/** The home page's large drop-zone button: a translucent rounded panel with a dashed border and a
    faint halo, the caption in bold white smoke. */
class DropZoneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** The one instance every home page shares: made on first use, kept until the program ends. */
    static DropZoneLookAndFeel& shared();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;

    static constexpr juce::uint32 panelColour = 0xFF21262D;
    static constexpr juce::uint32 dashColour = 0xFF6E7681;
    static constexpr juce::uint32 captionColour = 0xFFF5F5F5;
};

} // namespace tx5
