#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

class StepSequencerComponent;

/** Draws a step sequencer: drop feedback, row flashes, row headers with lock, solo and thumbnail, beat lines,
    cells with their rolls and the playhead, the border and the resize handle. Message thread. */
class StepGridPainter
{
public:
    explicit StepGridPainter (StepSequencerComponent& sequencer) : sequencer_ (sequencer) {}

    void paint (juce::Graphics& g);

private:
    void paintRowHeader (juce::Graphics& g, int row);
    void paintCell (juce::Graphics& g, int row, int step);

    StepSequencerComponent& sequencer_;
};

} // namespace tx5
