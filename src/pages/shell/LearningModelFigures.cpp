/*
 * Turns class counts, labelled hits and a settings string into plain values that can be painted
 * without further lookups. One table of built-in names, tags and colours drives both the count
 * rows and the colour of a plotted point, so reordering it changes both. The functions keep no
 * state, and empty input gives zero counts or no points.
 */
#include "pages/shell/LearningModelFigures.h"

#include <array>
#include <cmath>

namespace tx5
{

namespace
{
struct BuiltInRow
{
    const char* name;
    HitTags tag;
    juce::uint32 colour;
};

// Row order, which is also the order a point takes its colour in.
constexpr std::array<BuiltInRow, 7> builtInRows { {
    { "KICK", hitTag::kick, learningColours::kick },
    { "SNARE", hitTag::snare, learningColours::snare },
    { "HIHAT", hitTag::hiHat, learningColours::hiHat },
    { "TOM", hitTag::tom, learningColours::tom },
    { "PERC", hitTag::percussion, learningColours::perc },
    { "CRASH", hitTag::crash, learningColours::crash },
    { "DISCARD", hitTag::discard, learningColours::discard },
} };
} // namespace

std::vector<CategoryCountRow> buildCategoryRows (const std::map<HitTags, int>& classCounts,
                                                 const std::map<juce::String, int>& customCounts,
                                                 const std::vector<CustomCategory>& categories)
{
    // Starting at 1 keeps the divisions below away from zero: with no counts at all, the built-in
    // rows get a fraction of 0.
    int largest = 1;
    for (const auto& [tags, count] : classCounts)
        largest = juce::jmax (largest, count);

    std::vector<CategoryCountRow> rows;
    for (const auto& builtIn : builtInRows)
    {
        const auto found = classCounts.find (builtIn.tag);
        const auto count = found != classCounts.end() ? found->second : 0;
        rows.push_back ({ builtIn.name, count, builtIn.colour, (float) count / (float) largest });
    }

    // Raised only after the built-in rows are stored, so custom counts cannot shrink their
    // fractions: with kick at 10 and one custom category at 40, both get 1.0.
    for (const auto& [id, count] : customCounts)
        largest = juce::jmax (largest, count);
    for (const auto& [id, count] : customCounts)
    {
        CategoryCountRow row { "[Deleted]", count, learningColours::deletedCategory, (float) count / (float) largest };
        for (const auto& category : categories)
        {
            if (category.id.toString() == id)
            {
                row.name = category.name;
                row.colour = category.color.getARGB();
                break;
            }
        }
        rows.push_back (row);
    }
    return rows;
}

FeaturePoint makeFeaturePoint (const LabeledHit& hit)
{
    const auto& e = hit.fingerprint.bandEnergies;
    const auto high = e[4] + e[5];
    FeaturePoint point;
    // The 0.001 keeps the divisor above zero for a silent hit, which lands at 0. With e[0] at
    // 0.199, e[1] at 0.2 and high at 0.6, the share is 0.6 / 1.0 = 0.6.
    const auto share = high / (high + e[1] + (0.001f + e[0]));
    point.x = std::isfinite (share) ? juce::jlimit (0.0f, 1.0f, share) : 0.0f;
    point.y = juce::jlimit (0.0f, 1.0f, 1.0f - hit.fingerprint.decayFactor);
    point.tags = hit.userTags;
    point.colour = learningColours::unassigned;
    // The first match wins, so a hit tagged both kick and crash takes the kick colour; without a
    // match the unassigned colour stays.
    for (const auto& builtIn : builtInRows)
    {
        if ((hit.userTags & builtIn.tag) != 0)
        {
            point.colour = builtIn.colour;
            break;
        }
    }
    return point;
}

std::vector<FeaturePoint> buildFeaturePoints (const std::vector<LabeledHit>& hits)
{
    std::vector<FeaturePoint> points;
    for (const auto& hit : hits)
        if (hit.userTags != 0)
            points.push_back (makeFeaturePoint (hit));
    return points;
}

int countManualClassifications (const juce::String& value)
{
    if (value.isEmpty())
        return 0;
    juce::StringArray entries;
    entries.addTokens (value, "|", "");
    int count = 0;
    // Adjacent separators produce empty tokens, so "a||b" counts as 2.
    for (const auto& entry : entries)
        count += entry.isNotEmpty() ? 1 : 0;
    return count;
}

} // namespace tx5
