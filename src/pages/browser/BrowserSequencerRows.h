#pragma once

#include "analysis/classify/DrumCategory.h"
#include "audio/SequencerAudioSource.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tx5
{

class SamplePreviewCache;
class StepSequencerComponent;

/** The drum category of a drum-type colour; every colour outside the table is Other. Never Perc, Ride or Clap. */
DrumCategory categoryOfWaveColour (juce::Colour colour);

/** Whether a file of category found serves a request for category wanted: the same category, or one of the
    pairs Perc/Tom and Cymbal/Hi-Hat either way round. */
bool sequencerCategoriesMatch (DrumCategory wanted, DrumCategory found);

/** The sequencer's grid as the audio source plays it. */
struct SequencerPattern
{
    std::vector<SequencerRow> rows;
    SequencerTiming timing;
};

/** One row per sequencer row of bars x steps per bar steps, whatever the grid rows' own lengths, with each
    row's play file taken from the cache only (no decoding; a file not cached leaves the row silent), centre
    pan and no swing. Message thread. */
SequencerPattern buildSequencerPattern (const StepSequencerComponent& sequencer, SamplePreviewCache* cache);

} // namespace tx5
