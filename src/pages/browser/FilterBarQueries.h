#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <set>
#include <vector>

namespace tx5
{

/** One analysed sample as the filter bar holds it. */
struct FilterBarEntry
{
    float frequencyHz = 0.0f; // dominant frequency
    juce::String name;
    juce::Colour colour;
    int subType = 24;      // a DrumType value
    float position = 0.0f; // 0..1 on the axis
    int mlCategory = 7;    // a DrumCategory value; 7 = none
    bool hasMLCategory = false;
    bool isLoop = false;
};

/** The filter bar's samples by sample index. */
using FilterBarEntries = std::map<int, FilterBarEntry>;

namespace filterbar
{

constexpr float axisMinHz = 20.0f;
constexpr float axisMaxHz = 20000.0f;

/** (log10(max(f, 20)) - 1.30103) / 3, kept within 0..1: 20 Hz at 0, 632.46 Hz at 0.5, 20 kHz at 1. */
float axisPosition (float frequencyHz);

/** 10^(position * 3 + 1.30103). */
float axisFrequency (float position);

/** The drum-type colour of the frequency's band; a band edge belongs to the higher band. */
juce::Colour colourForFrequency (float frequencyHz);

/** min <= frequency <= max. */
std::set<int> samplesInRange (const FilterBarEntries& entries, float minHz, float maxHz);

/** Equal, or each of red, green and blue within 1 of the target's; alpha is ignored. */
bool coloursMatch (juce::Colour colour, juce::Colour target);
std::set<int> samplesOfColour (const FilterBarEntries& entries, juce::Colour target);

/** Samples that are no loop and carry that ML category. */
std::set<int> samplesOfMLCategory (const FilterBarEntries& entries, int category);

/** Samples that are no loop and whose ARGB equals the colour exactly (a custom category's samples). */
std::set<int> samplesOfCustomColour (const FilterBarEntries& entries, juce::Colour colour);

/** Samples whose ARGB is one of the given values. */
std::set<int> samplesOfColours (const FilterBarEntries& entries, const std::set<juce::uint32>& argbValues);

/** Entries of one exact ARGB value: named after the drum type of the first entry, with the running mean of
    their frequencies. */
struct ColourGroup
{
    juce::Colour colour;
    juce::String name;
    int count = 0;
    double meanHz = 0.0;
};

/** The colour groups, lowest mean frequency first. */
std::vector<ColourGroup> groupByColour (const FilterBarEntries& entries);

/** Per ML category, the samples that are no loop; Other, none and Custom (6, 7, 8) are not counted. */
std::map<int, int> countMLCategories (const FilterBarEntries& entries);

/** The axis positions of a drag from start to end: ordered, and widened to centre +- 0.005 when narrower than 0.01. */
struct AxisSpan
{
    float lo = 0.0f;
    float hi = 1.0f;
};
AxisSpan dragSpan (float start, float end);

/** The frequencies of a span, its ends first kept within the axis. */
float spanMinHz (const AxisSpan& span);
float spanMaxHz (const AxisSpan& span);

/** The page's rule for a colour, category or custom result: it filters unless it is empty or covers every file. */
bool selectionFilters (int matchCount, int fileCount);

/** The page's rule for a range: anything narrower than the whole axis filters. */
bool rangeFilters (float minHz, float maxHz);

} // namespace filterbar
} // namespace tx5
