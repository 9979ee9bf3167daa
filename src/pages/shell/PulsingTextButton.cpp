/*
 * Paints a button whose colours blend from grey to green as its pulse level rises, and falls back
 * to the stock look when the level is 0 or the button is disabled. The level is a plain field, so
 * its owner must call repaint() after changing it.
 */
#include "pages/shell/PulsingTextButton.h"

namespace tx5
{

void PulsingTextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (pulse <= 0.0f || ! isEnabled())
    {
        juce::TextButton::paintButton (g, highlighted, down);
        return;
    }

    const auto bounds = getLocalBounds().toFloat();
    const auto top = juce::Colour (0xff3a3a3a).interpolatedWith (juce::Colour (0xff4caf50), pulse);
    const auto bottom = juce::Colour (0xff2a2a2a).interpolatedWith (juce::Colour (0xff66bb6a), pulse);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, bounds.getY(), bottom, 0.0f, bounds.getBottom(), false));
    g.fillRoundedRectangle (bounds, 4.0f);

    // The outline fades in with the pulse: 0.5 gives an opacity of 0.3.
    g.setColour (juce::Colour (0xff4caf50).withAlpha (0.6f * pulse));
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, bounds.getWidth() - 1.0f, bounds.getHeight() - 1.0f,
                            4.0f, 1.2f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1);

    // Laid over the text as well; a press outweighs hovering.
    if (down || highlighted)
    {
        g.setColour (juce::Colours::white.withAlpha (down ? 0.12f : 0.06f));
        g.fillRoundedRectangle (bounds, 4.0f);
    }
}

} // namespace tx5
