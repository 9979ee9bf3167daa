/*
 * Converts rhythmic types to their stored names and back through one table, with Foundation as the
 * answer for anything unknown.
 */
#include "sequencer/RhythmicType.h"

namespace tx5
{

namespace
{
// A name's position must equal its enum value: "sparse" is at index 2, as Sparse is 2.
constexpr const char* typeNames[] = { "foundation", "syncopated", "sparse",       "dense", "backbeat",
                                      "rolling",    "straight_8th", "straight_16th", "accent" };
} // namespace

juce::String rhythmicTypeToString (RhythmicType type)
{
    const auto index = static_cast<int> (type);
    if (index < 0 || index >= (int) std::size (typeNames))
        return typeNames[0];
    return typeNames[index];
}

RhythmicType rhythmicTypeFromString (const juce::String& name)
{
    for (int i = 0; i < (int) std::size (typeNames); ++i)
        if (name == typeNames[i])
            return static_cast<RhythmicType> (i);
    return RhythmicType::Foundation;
}

} // namespace tx5
