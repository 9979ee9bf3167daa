#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

/** What the background analysis and the classification commands tell the filter bar. Message thread. */
class BrowserFilterBar : public juce::Component
{
public:
    virtual void clearSamples() = 0;
    virtual void addSample (int index, float frequency, const juce::String& name, juce::Colour colour, int subType) = 0;
    virtual void setSampleColour (int index, juce::Colour colour) = 0;
    virtual void setSampleLoop (int index, bool isLoop) = 0;
    virtual void setSampleMLCategory (int index, int category) = 0;
    virtual void endProgressiveLoading() = 0;
};

} // namespace tx5
