/*
 * Turns pattern data, names and pointer positions into plain values for the sequencer. The
 * functions share no state and do not call one another, so the order of calls does not matter.
 * Input with nothing to work on gets a defined answer, such as an empty row, a null pointer,
 * "None" or -1.
 */
#include "sequencer/SequencerPatternRules.h"

namespace tx5::SequencerPatternRules
{

TiledRow tile (const RhythmicPattern& pattern, int length)
{
    TiledRow row;
    // A negative length counts as 0, so the conversion to size_t cannot wrap into a huge row.
    const auto n = (size_t) juce::jmax (length, 0);
    row.cells.assign (n, 0);
    row.records.assign (n, StepData());
    // An empty pattern must leave here, since the loop below takes the remainder by this length.
    const auto patternLength = pattern.steps.size();
    if (patternLength == 0)
        return row;

    for (size_t j = 0; j < n; ++j)
    {
        // With 16 pattern steps, cell 20 reads step 4; a row of 8 cells reads only the first 8
        // steps.
        const auto pos = j % patternLength;
        if (pattern.steps[pos] == 0)
            continue;
        row.cells[j] = 1;
        // A roll here is a count above 1 or any style, looser than the grid's own test.
        if (pos < pattern.rollData.size())
        {
            const auto& roll = pattern.rollData[pos];
            if (roll.rollCount > 1 || roll.rollStyle != 0)
            {
                row.records[j] = roll;
                row.records[j].sourceStepCount = (std::uint8_t) patternLength; // its low 8 bits, as stored
                row.records[j].active = true;
                ++row.rolls;
            }
        }
    }
    return row;
}

int barsForSteps (int steps)
{
    // 16 steps give 31 / 16 = 1 bar, 17 give 2, and 80 give 5, which is cut to 4.
    return juce::jlimit (1, 4, (steps + 15) / 16);
}

// The result points into set, so it must not be kept longer than set's entries.
const SubcategoryPattern* subcategoryFor (const PatternSet& set, const juce::String& rowName)
{
    if (rowName.isEmpty())
        return nullptr;
    // A key equal to the name wins over an earlier one that only contains it or lies in it, so "Kick" and
    // "Kick 2" each find their own; the empty key sorts first and is in every name.
    const SubcategoryPattern* contained = nullptr;
    for (const auto& [key, pattern] : set.subcategoryPatterns)
    {
        if (key.isEmpty() || rowName.equalsIgnoreCase (key))
            return &pattern;
        if (contained == nullptr && (rowName.containsIgnoreCase (key) || key.containsIgnoreCase (rowName)))
            contained = &pattern;
    }
    return contained;
}

DrumCategory categoryForChannelName (const juce::String& name)
{
    const auto lower = name.toLowerCase();
    const auto hasAny = [&lower] (std::initializer_list<const char*> words)
    {
        for (const auto* word : words)
            if (lower.contains (word))
                return true;
        return false;
    };
    // Words match anywhere in the name and the first group wins, so "Kick Hat" is a Kick.
    if (hasAny ({ "kick", "bass", "bd" }))
        return DrumCategory::Kick;
    if (hasAny ({ "snare", "sd" }))
        return DrumCategory::Snare;
    if (hasAny ({ "hat", "hh", "hihat" }))
        return DrumCategory::HiHat;
    return DrumCategory::Perc; // "perc", "tom", "conga", "bongo" and anything else
}

int generalMidiNote (DrumCategory category)
{
    switch (category)
    {
        case DrumCategory::Kick: return 36;
        case DrumCategory::Snare: return 38;
        case DrumCategory::HiHat: return 42;
        case DrumCategory::Tom: return 50;
        case DrumCategory::Cymbal: return 49;
        case DrumCategory::Perc: return 54;
        case DrumCategory::Other: return 75;
        case DrumCategory::Ride: return 51;
        case DrumCategory::Clap: return 39;
        default: return 0;
    }
}

juce::String genreSummary (const juce::String& genre)
{
    if (genre.isEmpty())
        return "None";
    return genre.length() > 8 ? genre.substring (0, 7) + "..." : genre;
}

juce::String tempoSummary (double bpm)
{
    return juce::String ((int) bpm) + " BPM";
}

int barAt (const BarGeometry& g, juce::Point<int> point)
{
    const int blockHeight = g.rows * g.rowHeight;
    if (point.x < g.labelWidth || point.x > g.width || g.gridWidth <= 0 || blockHeight <= 0)
        return -1;

    const int lines = (g.bars + 1) / 2;
    const int l = (point.y + g.scrollOffset - g.gridTop) / blockHeight; // truncates toward zero
    if (l < 0 || l >= lines)
        return -1;

    const int m = g.bars - 2 * l;
    const int o = juce::jmin (m, 2);
    if (m < 0 || o <= 0 || g.gridWidth / o <= 0)
        return -1;

    // The division can leave spare pixels: a grid 401 wide has columns of 200, so offset 400 gives
    // 2 and is held to column 1.
    const int column = juce::jlimit (0, o - 1, (point.x - g.labelWidth) / (g.gridWidth / o));
    return juce::jlimit (0, g.bars - 1, 2 * l + column);
}

} // namespace tx5::SequencerPatternRules
