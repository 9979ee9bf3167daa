#pragma once

#include "separation/PatternSlot.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace tx5
{

/** Fills and mutates S-Mode lanes from a list of segments. Stateless: every call that draws numbers seeds its
    own MT19937 from clockSeed(), so results differ between calls. Any thread. */
class PatternGenerator
{
public:
    enum class PatternType : std::int32_t
    {
        AABB = 0,
        ABAB = 1,
        AAAB = 2,
        ABAC = 3,
        AABA = 4,
        ABCD = 5,
        RAND = 6,
        EUCLID = 7
    };

    /** bars x slotsPerBar slots: every bar gets its role's segment, with some variation inside the bar.
        Callers pass bars >= 1 and slotsPerBar >= 1. */
    static std::vector<PatternSlot> generate (const std::vector<SegmentRef>& segments, PatternType type, int bars,
                                              int slotsPerBar);

    /** steps slots with hits of E(hits, steps), rotated left by rotation (when positive). */
    static std::vector<PatternSlot> generateEuclidean (const std::vector<SegmentRef>& segments, int steps, int hits,
                                                       int rotation);

    /** Changes each non-empty slot with probability intensity: new segment, reverse, pitch, velocity or clear. */
    static void mutate (std::vector<PatternSlot>& slots, const std::vector<SegmentRef>& segments, float intensity);

    /** The eight types in value order with their names. */
    static std::vector<std::pair<PatternType, juce::String>> getPatternTypes();

    /** "AABB" ... "EUCLID"; "???" for any other value. */
    static juce::String patternTypeName (PatternType type);

    // The steps of generate, public for tests.

    /** One role letter per bar; an unknown type gives 'A' for every bar. */
    static std::vector<char> roleSequence (PatternType type, int bars);

    /** count segments: distinct shuffled ones while there are enough, then the list in order again. */
    static std::vector<SegmentRef> pickSegments (const std::vector<SegmentRef>& segments, int count);

    /** Bjorklund's E(hits, steps); hits is clamped to [0, steps]. */
    static std::vector<bool> euclideanPattern (int steps, int hits);
};

} // namespace tx5
