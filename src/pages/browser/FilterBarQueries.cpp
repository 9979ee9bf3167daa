/*
 * Places frequencies on a logarithmic axis and picks, groups and counts the filter bar's samples.
 * The functions keep no state: each works on the entries passed in and returns sample indices,
 * groups or numbers. A drag passes through dragSpan, then spanMinHz and spanMaxHz, whose
 * frequencies suit samplesInRange and rangeFilters. The index queries share one helper and differ
 * in their predicates.
 */
#include "pages/browser/FilterBarQueries.h"

#include "analysis/classify/DrumAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tx5::filterbar
{

namespace
{
constexpr double axisLogOffset = 1.30103; // log10 (20) as the axis has it
// 20 Hz to 20 kHz is a factor of 1000, hence three powers of ten.
constexpr double axisDecades = 3.0;
constexpr float minSpan = 0.01f;
constexpr int otherCategory = 6;
constexpr int noCategory = 7;
constexpr int customCategory = 8;

template <typename Predicate>
std::set<int> indicesWhere (const FilterBarEntries& entries, Predicate predicate)
{
    std::set<int> indices;
    for (const auto& [index, entry] : entries)
        if (predicate (entry))
            indices.insert (indices.end(), index);
    return indices;
}
} // namespace

float axisPosition (float frequencyHz)
{
    // The lower bound of 20 keeps log10 away from zero and negative input, so 0 Hz lands at 0. For
    // 200 Hz the result is (2.30103 - 1.30103) / 3, about 0.333; 40 kHz would pass 1 and is
    // clamped.
    const auto position = (std::log10 (std::max (static_cast<double> (frequencyHz), 20.0)) - axisLogOffset) / axisDecades;
    return static_cast<float> (std::clamp (position, 0.0, 1.0));
}

float axisFrequency (float position)
{
    // Does not clamp: a position outside 0..1 gives a frequency beyond the axis, which is why the
    // span functions clamp first.
    return static_cast<float> (std::pow (10.0, static_cast<double> (position) * axisDecades + axisLogOffset));
}

juce::Colour colourForFrequency (float f)
{
    // The tests run upwards and the first match wins, so each band needs just its upper edge: 79.9
    // Hz is Sub808, 80 Hz is Kick.
    const auto type = f < 80.0f     ? DrumType::Sub808
                      : f < 250.0f  ? DrumType::Kick
                      : f < 400.0f  ? DrumType::Snare
                      : f < 800.0f  ? DrumType::Clap
                      : f < 1500.0f ? DrumType::Tom
                      : f < 3000.0f ? DrumType::CongaBongo
                      : f < 8000.0f ? DrumType::HHClosed
                                    : DrumType::Crash;
    return DrumAnalyzer::getTypeColour (type);
}

std::set<int> samplesInRange (const FilterBarEntries& entries, float minHz, float maxHz)
{
    return indicesWhere (entries, [=] (const FilterBarEntry& e) { return minHz <= e.frequencyHz && e.frequencyHz <= maxHz; });
}

bool coloursMatch (juce::Colour colour, juce::Colour target)
{
    // A red of 200 matches 199 to 201 but not 202.
    const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs (static_cast<int> (a) - static_cast<int> (b)) <= 1; };
    return colour == target
           || (near (colour.getRed(), target.getRed()) && near (colour.getGreen(), target.getGreen())
               && near (colour.getBlue(), target.getBlue()));
}

std::set<int> samplesOfColour (const FilterBarEntries& entries, juce::Colour target)
{
    return indicesWhere (entries, [=] (const FilterBarEntry& e) { return coloursMatch (e.colour, target); });
}

std::set<int> samplesOfMLCategory (const FilterBarEntries& entries, int category)
{
    // hasMLCategory is tested as well because mlCategory holds 7 even when no category was set, so
    // asking for 7 does not return those entries.
    return indicesWhere (entries, [=] (const FilterBarEntry& e) { return ! e.isLoop && e.hasMLCategory && e.mlCategory == category; });
}

std::set<int> samplesOfCustomColour (const FilterBarEntries& entries, juce::Colour colour)
{
    const auto argb = colour.getARGB();
    // Exact, alpha included, unlike coloursMatch: a colour one step away is not found.
    return indicesWhere (entries, [=] (const FilterBarEntry& e) { return ! e.isLoop && e.colour.getARGB() == argb; });
}

std::set<int> samplesOfColours (const FilterBarEntries& entries, const std::set<juce::uint32>& argbValues)
{
    if (argbValues.empty())
        return {};
    return indicesWhere (entries, [&] (const FilterBarEntry& e) { return argbValues.count (e.colour.getARGB()) != 0; });
}

std::vector<ColourGroup> groupByColour (const FilterBarEntries& entries)
{
    std::vector<ColourGroup> groups;
    std::map<juce::uint32, size_t> groupOfArgb;
    for (const auto& [index, entry] : entries)
    {
        const auto argb = entry.colour.getARGB();
        // The candidate index is where a new group is about to be pushed. For colours A, B, A the
        // map gives 0, 1 and then the existing 0, as emplace leaves a known key alone.
        auto [it, isNew] = groupOfArgb.emplace (argb, groups.size());
        if (isNew)
            groups.push_back ({ entry.colour, DrumAnalyzer::getTypeName (static_cast<DrumType> (entry.subType)), 0, 0.0 });
        // Taken after push_back, which may move the groups and would leave an earlier reference
        // dangling.
        auto& group = groups[it->second];
        const auto n = static_cast<double> (++group.count);
        // Updates the mean without keeping a sum: 100, 200 and 600 Hz give 100, then 50 + 100 =
        // 150, then 100 + 200 = 300.
        group.meanHz = (n - 1.0) * group.meanHz / n + static_cast<double> (entry.frequencyHz) / n;
    }
    // Groups with equal means keep the order in which their colours first appeared.
    std::stable_sort (groups.begin(), groups.end(), [] (const ColourGroup& a, const ColourGroup& b) { return a.meanHz < b.meanHz; });
    return groups;
}

std::map<int, int> countMLCategories (const FilterBarEntries& entries)
{
    std::map<int, int> counts;
    for (const auto& [index, entry] : entries)
        if (! entry.isLoop && entry.hasMLCategory && entry.mlCategory != otherCategory && entry.mlCategory != noCategory
            && entry.mlCategory != customCategory)
            ++counts[entry.mlCategory];
    return counts;
}

AxisSpan dragSpan (float start, float end)
{
    AxisSpan span { std::min (start, end), std::max (start, end) };
    // A plain click at 0.5 becomes 0.495 to 0.505. A click at 0 becomes -0.005 to 0.005, so the
    // result may leave the axis until spanMinHz and spanMaxHz clamp it.
    if (span.hi - span.lo < minSpan)
    {
        const auto centre = 0.5f * (span.lo + span.hi);
        span = { centre - 0.5f * minSpan, centre + 0.5f * minSpan };
    }
    return span;
}

float spanMinHz (const AxisSpan& span)
{
    return axisFrequency (std::clamp (span.lo, 0.0f, 1.0f));
}

float spanMaxHz (const AxisSpan& span)
{
    return axisFrequency (std::clamp (span.hi, 0.0f, 1.0f));
}

bool selectionFilters (int matchCount, int fileCount)
{
    // Of 200 files, 50 matches filter, while 0 or 200 do not.
    return matchCount > 0 && matchCount < fileCount;
}

bool rangeFilters (float minHz, float maxHz)
{
    // An exact comparison works for the full span: positions 0 and 1 convert to 20 and 20000 once
    // rounded to float, so dragging over the whole axis does not filter.
    return minHz > axisMinHz || maxHz < axisMaxHz;
}

} // namespace tx5::filterbar
