/*
 * Paints buttons and tree arrows from colours that are looked up at each draw. The constructor
 * only stores defaults, so a colour set on a single button takes precedence over them when the
 * drawing methods call findColour. No drawing method keeps state between calls.
 */
#include "core/Tx5LookAndFeel.h"

#include "core/Fonts.h"

namespace tx5
{

namespace
{
constexpr float cornerSize = 6.0f;
} // namespace

Tx5LookAndFeel::Tx5LookAndFeel()
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (buttonColour));
    setColour (juce::TextButton::textColourOffId, juce::Colours::white);
}

void Tx5LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                           bool down)
{
    const auto base = button.findColour (juce::TextButton::buttonColourId);
    // Pressed wins over hovered, since a button held down under the mouse is usually both.
    const auto fill = down ? base.darker (0.2f) : highlighted ? base.brighter (0.1f) : base;
    const auto bounds = button.getLocalBounds().toFloat();

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, cornerSize);

    g.setColour (juce::Colour (outlineColour).withAlpha (highlighted ? 0.7f : 0.4f));
    // A one-pixel line is centred on its path, so the half-pixel inset keeps it inside the bounds:
    // a width of 100 gives a path from 0.5 to 99.5. jmax keeps the size from going negative on an
    // empty button.
    const auto outline = juce::Rectangle<float> (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                                 juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                                 juce::jmax (0.0f, bounds.getHeight() - 1.0f));
    g.drawRoundedRectangle (outline, cornerSize, 1.0f);
}

void Tx5LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId));
    g.setFont (fonts::buttonText());
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

void Tx5LookAndFeel::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour,
                                               bool isOpen, bool isMouseOver)
{
    // The arrow fills the middle 60 percent of the area. A 20 by 20 area at the origin gives x = y
    // = 4 and w = h = 12: open points down with its tip at (10, 16), closed points right with its
    // tip at (16, 10).
    const auto x = area.getX() + area.getWidth() * 0.2f;
    const auto y = area.getY() + area.getHeight() * 0.2f;
    const auto w = area.getWidth() * 0.6f;
    const auto h = area.getHeight() * 0.6f;

    juce::Path triangle;
    if (isOpen)
        triangle.addTriangle (x, y, x + w, y, x + w / 2.0f, y + h);
    else
        triangle.addTriangle (x, y, x + w, y + h / 2.0f, x, y + h);

    g.setColour (isMouseOver ? juce::Colours::white : juce::Colour (0xFFCCCCCC));
    g.fillPath (triangle);
}

} // namespace tx5
