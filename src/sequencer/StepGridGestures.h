#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

class StepSequencerComponent;

/** The mouse gestures of a step sequencer's grid: the resize handle, the lock, solo and audition columns,
    paint strokes over cells, and the right-button menus and ratchet editor. Message thread. */
class StepGridGestures
{
public:
    explicit StepGridGestures (StepSequencerComponent& sequencer) : sequencer_ (sequencer) {}

    void press (const juce::MouseEvent& event);
    void drag (const juce::MouseEvent& event);
    void release (const juce::MouseEvent& event);

private:
    StepSequencerComponent& sequencer_;
};

} // namespace tx5
