#include "sequencer/AccordionLookAndFeel.h"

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
    g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
}

} // namespace tx5
