#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

/** The sequencer accordion's look: a section header without a custom one is a dark rounded box outlined in
    faint cyan, lighter under the pointer. Message thread. */
class AccordionLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    void drawConcertinaPanelHeader (juce::Graphics& g, const juce::Rectangle<int>& area, bool isMouseOver,
                                    bool isMouseDown, juce::ConcertinaPanel& panel, juce::Component& content) override;
};

} // namespace tx5
