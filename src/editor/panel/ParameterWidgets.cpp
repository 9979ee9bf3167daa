/*
 * Sets up and draws the widgets that ParameterControl chooses from. The knob and the slider keep
 * JUCE's value and mouse handling and replace only paint, where proportionOf turns the current
 * value into an arc angle or a filled width. The button paints its toggle state, and the dropdown
 * sets just items and colours.
 */
#include "editor/panel/ParameterWidgets.h"

#include <cmath>

namespace tx5::tx4juce
{
namespace
{
// Gives the linear place of the value in its range: 6 within -12 to 12 is 18 / 24 = 0.75. An empty
// range gives 0 instead of dividing by zero.
float proportionOf (const juce::Slider& slider)
{
    const auto range = slider.getMaximum() - slider.getMinimum();
    return range > 0.0 ? (float) juce::jlimit (0.0, 1.0, (slider.getValue() - slider.getMinimum()) / range) : 0.0f;
}
} // namespace

ParameterKnob::ParameterKnob()
{
    setSliderStyle (RotaryHorizontalVerticalDrag);
    // No text box, since ParameterControl shows the number in its own label.
    setTextBoxStyle (NoTextBox, false, 0, 0);
    setColour (rotarySliderFillColourId, juce::Colour (panelColours::cyan));
    setColour (rotarySliderOutlineColourId, juce::Colour (panelColours::borderGrey));
    setColour (thumbColourId, juce::Colour (panelColours::cyan));
}

void ParameterKnob::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // The 2 pixel inset keeps the outline's stroke inside the component.
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f - 2.0f;
    const auto centre = bounds.getCentre();
    const auto rotary = getRotaryParameters();
    // With JUCE's default angles of 1.2 pi to 2.8 pi, a value halfway through the range gives 2
    // pi, which points straight up.
    const auto angle = rotary.startAngleRadians + proportionOf (*this) * (rotary.endAngleRadians - rotary.startAngleRadians);

    g.setColour (juce::Colour (panelColours::borderGrey));
    g.drawEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius, 2.0f);

    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius - 1.0f, radius - 1.0f, 0.0f, rotary.startAngleRadians, angle, true);
    g.setColour (juce::Colour (panelColours::cyan));
    g.strokePath (arc, juce::PathStrokeType (3.0f));
    g.fillEllipse (centre.x - 3.0f, centre.y - 3.0f, 6.0f, 6.0f);

    // Angles run clockwise from 12 o'clock.
    const auto screenAngle = angle - juce::MathConstants<float>::halfPi;
    g.setColour (juce::Colour (panelColours::white));
    // Halfway, the screen angle is 1.5 pi: its cosine is 0 and its sine -1, and as y grows
    // downwards the pointer goes up.
    g.drawLine (centre.x, centre.y, centre.x + 0.7f * radius * std::cos (screenAngle),
                centre.y + 0.7f * radius * std::sin (screenAngle), 2.0f);
}

ParameterSlider::ParameterSlider()
{
    setSliderStyle (LinearHorizontal);
    setTextBoxStyle (NoTextBox, false, 0, 0);
    // paint takes its colours from panelColours directly, so changing these ids alone does not
    // alter the drawn track or dot.
    setColour (trackColourId, juce::Colour (panelColours::borderGrey));
    setColour (backgroundColourId, juce::Colour (panelColours::panelGrey));
    setColour (thumbColourId, juce::Colour (panelColours::cyan));
}

void ParameterSlider::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // The track is the middle 40 percent of the height: 20 pixels give a track from 6 to 14 with
    // corner radius 4.
    const auto track = juce::Rectangle<float> (bounds.getX(), bounds.getY() + 0.3f * bounds.getHeight(), bounds.getWidth(),
                                               0.4f * bounds.getHeight());
    const auto corner = track.getHeight() / 2.0f;
    g.setColour (juce::Colour (panelColours::panelGrey));
    g.fillRoundedRectangle (track, corner);

    const auto filled = track.withWidth (proportionOf (*this) * track.getWidth());
    g.setColour (juce::Colour (panelColours::cyan));
    g.fillRoundedRectangle (filled, corner);

    // The dot is centred on the end of the filled part, so at a quarter of a 200 pixel track it
    // sits at x = 50.
    g.setColour (juce::Colour (panelColours::white));
    g.fillEllipse (filled.getRight() - 6.0f, track.getCentreY() - 6.0f, 12.0f, 12.0f);
}

ParameterButton::ParameterButton()
{
    // The state flips before onClick runs, so ParameterControl already reads the new value there.
    setClickingTogglesState (true);
    setColour (buttonColourId, juce::Colour (panelColours::panelGrey));
    setColour (buttonOnColourId, juce::Colour (panelColours::cyan));
    setColour (textColourOffId, juce::Colour (panelColours::white));
    setColour (textColourOnId, juce::Colour (panelColours::darkText));
}

void ParameterButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto on = getToggleState();
    auto base = juce::Colour (on ? panelColours::cyan : panelColours::panelGrey);
    // Hover and press are applied in turn, so a button pressed under the mouse gets both changes
    // to its base colour.
    if (highlighted)
        base = base.brighter (0.1f);
    if (down)
        base = base.darker (0.1f);

    const auto bounds = getLocalBounds().toFloat();
    g.setColour (base);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (juce::Colour (panelColours::borderGrey));
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);

    g.setColour (juce::Colour (on ? panelColours::darkText : panelColours::white));
    g.setFont (14.0f);
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred);
}

ParameterDropdown::ParameterDropdown (const juce::StringArray& choices)
{
    // Ids start at 1 because JUCE uses 0 for no selection; ParameterControl adds and subtracts
    // this 1.
    addItemList (choices, 1);
    setColour (backgroundColourId, juce::Colour (panelColours::panelGrey));
    setColour (textColourId, juce::Colour (panelColours::white));
    setColour (outlineColourId, juce::Colour (panelColours::borderGrey));
    setColour (arrowColourId, juce::Colour (panelColours::cyan));
}

} // namespace tx5::tx4juce
