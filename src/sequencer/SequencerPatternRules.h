#pragma once

#include "analysis/classify/DrumCategory.h"
#include "sequencer/PatternSet.h"
#include "sequencer/RhythmicPattern.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tx5
{

/** The pure rules behind the sequencer's pattern actions. Any thread. */
namespace SequencerPatternRules
{
    /** A database pattern laid over a row of length steps: every cell 1 where the pattern (repeated or cut)
        has a hit, every record the default, except cells whose pattern step holds a roll, which take that roll
        turned on with the pattern's length as source step count. */
    struct TiledRow
    {
        std::vector<std::uint8_t> cells;
        std::vector<StepData> records;
        int rolls = 0;
    };
    TiledRow tile (const RhythmicPattern& pattern, int length);

    /** Bars for a set of that many steps: (steps + 15) / 16 within 1 to 4. */
    int barsForSteps (int steps);

    /** The sub-category pattern a named row takes: the empty key's (it is in every name), else the one keyed by
        its name ignoring case, else the first by key whose key and the name contain one another ignoring case;
        null for an unnamed row. */
    const SubcategoryPattern* subcategoryFor (const PatternSet& set, const juce::String& rowName);

    /** The category a learned channel name stands for (kick, snare, hat or perc words; Perc otherwise). */
    DrumCategory categoryForChannelName (const juce::String& name);

    /** The General MIDI note of a row added for the category; 0 for categories without one. */
    int generalMidiNote (DrumCategory category);

    /** The Pattern header's summary: the genre, "None" when empty, the first 7 characters + "..." above 8. */
    juce::String genreSummary (const juce::String& genre);

    /** The Timing header's summary: the whole tempo and " BPM". */
    juce::String tempoSummary (double bpm);

    /** The bar under a pointer, or -1: blocks of two bars side by side, rows of rowHeight below gridTop. */
    struct BarGeometry
    {
        int labelWidth = 120;
        int width = 0;     // the component's
        int gridWidth = 0; // G
        int gridTop = 0;   // T
        int scrollOffset = 0;
        int rows = 0;
        int rowHeight = 22;
        int bars = 1;
    };
    int barAt (const BarGeometry& geometry, juce::Point<int> point);
} // namespace SequencerPatternRules

} // namespace tx5
