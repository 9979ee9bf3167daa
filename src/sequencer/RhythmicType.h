#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** The rhythmic character of a one-instrument pattern; its names are stored in pattern files and keys. */
enum class RhythmicType : int
{
    Foundation = 0,
    Syncopated = 1,
    Sparse = 2,
    Dense = 3,
    Backbeat = 4,
    Rolling = 5,
    Straight8th = 6,
    Straight16th = 7,
    Accent = 8
};

/** "foundation" ... "accent"; any value outside 0 to 8 gives "foundation". Any thread. */
juce::String rhythmicTypeToString (RhythmicType type);

/** Exact, case-sensitive match of a name; any other text gives Foundation. Any thread. */
RhythmicType rhythmicTypeFromString (const juce::String& name);

} // namespace tx5
