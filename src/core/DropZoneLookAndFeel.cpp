/*
 * Draws a button's panel and caption from fixed colours, so the background colour passed in has no
 * effect. The background goes down in layers: translucent fill, dashed border, then halo. Only the
 * fill reacts to the mouse.
 */
#include "core/DropZoneLookAndFeel.h"

namespace tx5
{

namespace
{
constexpr float cornerSize = 20.0f;
constexpr float dashStroke = 2.4f;
constexpr float haloGrowth = 1.5f;
constexpr int captionInset = 16;
} // namespace

DropZoneLookAndFeel& DropZoneLookAndFeel::shared()
{
    static DropZoneLookAndFeel instance;
    return instance;
}

void DropZoneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                                bool down)
{
    const auto bounds = button.getLocalBounds().toFloat();

    // Pressed is tested before highlighted, so a button that is both gets 0.30 rather than 0.26.
    g.setColour (juce::Colour (panelColour).withAlpha (down ? 0.30f : highlighted ? 0.26f : 0.22f));
    g.fillRoundedRectangle (bounds, cornerSize);

    juce::Path outline;
    outline.addRoundedRectangle (bounds, cornerSize);
    // Lengths along the outline: 12 drawn, then 8 left open, repeated.
    const float dashes[] = { 12.0f, 8.0f };
    juce::Path dashed;
    juce::PathStrokeType (dashStroke).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (juce::Colour (dashColour).withAlpha (0.9f));
    g.strokePath (dashed, juce::PathStrokeType (dashStroke));

    // A 200 by 100 button gives a 203 by 103 rectangle from (-1.5, -1.5). The corner radius grows
    // by the same 1.5, to 21.5, which keeps its curves concentric with the panel's.
    const auto halo = juce::Rectangle<float> (bounds.getX() - haloGrowth, bounds.getY() - haloGrowth,
                                              juce::jmax (0.0f, bounds.getWidth() + 2.0f * haloGrowth),
                                              juce::jmax (0.0f, bounds.getHeight() + 2.0f * haloGrowth));
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.drawRoundedRectangle (halo, cornerSize + haloGrowth, 3.0f);
}

void DropZoneLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (juce::Colour (captionColour));
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    // The inset is at most half the side, so a small button cannot turn the area inside out: 20
    // wide gives an inset of 10 and a width of 0.
    const auto area = button.getLocalBounds().reduced (juce::jmin (captionInset, button.getWidth() / 2),
                                                        juce::jmin (captionInset, button.getHeight() / 2));
    g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 2);
}

} // namespace tx5
