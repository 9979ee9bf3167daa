/*
 * Draws a page's name centred on a dark fill and logs when the page is built and destroyed. The
 * name is kept as the component's own name, which painting and destruction read back.
 */
#include "core/PlaceholderPage.h"

namespace tx5
{

PlaceholderPage::PlaceholderPage (const juce::String& pageName) : juce::Component (pageName)
{
    juce::Logger::writeToLog ("[PlaceholderPage] built " + pageName);
}

PlaceholderPage::~PlaceholderPage()
{
    juce::Logger::writeToLog ("[PlaceholderPage] destroyed " + getName());
}

void PlaceholderPage::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF14141F));
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText (getName(), getLocalBounds(), juce::Justification::centred, true);
}

} // namespace tx5
