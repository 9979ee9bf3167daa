/*
 * Fills the panel with a dark colour and, if there is a title, draws it at the left, shortened
 * with an ellipsis when too long.
 */
#include "editor/sections/BaseSection.h"

namespace tx5::tx4juce
{

BaseSection::BaseSection (const juce::String& titleText)
    : title_ (titleText)
{
}

void BaseSection::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour::fromString ("ff141414"));
    if (title_.isEmpty())
        return;

    g.setColour (juce::Colour (0xfff5f5f5).withAlpha (0.9f));
    g.setFont (16.0f);
    g.drawText (title_, getLocalBounds().reduced (8), juce::Justification::centredLeft, true);
}

} // namespace tx5::tx4juce
