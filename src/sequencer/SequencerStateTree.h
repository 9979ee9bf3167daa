#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tx5
{

class StepSequencerComponent;

/** The sequencer's pattern as a value tree (the "stepSequencer" child of the plug-in state): tempo, steps,
    bars, beats per bar and rows, then one "row" per row with its name, file, cells, solo flag and volume
    and a "steps" list of the cells whose roll record differs from the default. Message thread. */
class SequencerStateTree
{
public:
    /** Largest row and step counts a restore takes; larger stored values are read as these. */
    static constexpr int maxRows = 128;
    static constexpr int maxSteps = 256;

    /** Replaces the tree's properties and children with the sequencer's state. */
    static void write (const StepSequencerComponent& sequencer, juce::ValueTree& tree);

    /** Restores the sequencer from such a tree; an invalid tree is ignored. */
    static void read (StepSequencerComponent& sequencer, const juce::ValueTree& tree);

    SequencerStateTree() = delete;
};

} // namespace tx5
