/*
 * Paints the accordion's default section headers and its combo boxes. The combo box methods share
 * comboArrowWidth: drawComboBox draws the arrow in that strip at the right edge, and
 * positionComboBoxText keeps the label out of it.
 */
#include "sequencer/AccordionLookAndFeel.h"

#include "core/Fonts.h"

namespace tx5
{

void AccordionLookAndFeel::drawConcertinaPanelHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      bool isMouseOver, bool, juce::ConcertinaPanel&,
                                                      juce::Component&)
{
    const auto box = area.toFloat();
    g.setColour (juce::Colour (isMouseOver ? 0xff252545 : 0xff1a1a2e));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (juce::Colour (0xff00ffff).withAlpha (0.3f));
    // The half-pixel inset keeps the 1-pixel outline inside the area instead of clipping half of
    // it.
    g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
}

void AccordionLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                         juce::ComboBox& box)
{
    const auto bounds = juce::Rectangle<int> (0, 0, width, height).toFloat();
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (bounds, 3.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 3.0f, 1.0f);

    // In a box 44 wide the strip starts at 28 and is 12 wide, so the arrow runs from 30 through
    // its tip at 34 to 38.
    const juce::Rectangle<float> arrow ((float) (width - comboArrowWidth), 0.0f, (float) comboArrowWidth - 4.0f, (float) height);
    juce::Path path;
    path.startNewSubPath (arrow.getX() + 2.0f, arrow.getCentreY() - 2.0f);
    path.lineTo (arrow.getCentreX(), arrow.getCentreY() + 2.0f);
    path.lineTo (arrow.getRight() - 2.0f, arrow.getCentreY() - 2.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (path, juce::PathStrokeType (1.5f));
}

juce::Font AccordionLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // A box 12 high gets 10.2; from about 16 upwards the cap of 13 applies.
    return fonts::plain (juce::jmin (13.0f, (float) box.getHeight() * 0.85f));
}

void AccordionLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBorderSize ({ 1, 3, 1, 1 });
    // A box 44 wide gives a label from 1 to 28, ending exactly where the arrow strip begins. The
    // clamps keep tiny boxes from producing negative sizes.
    label.setBounds (1, 1, juce::jmax (0, box.getWidth() - comboArrowWidth - 1), juce::jmax (0, box.getHeight() - 2));
    label.setFont (getComboBoxFont (box));
}

} // namespace tx5
