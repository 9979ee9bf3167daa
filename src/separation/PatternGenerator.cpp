/*
 * Fills sequencer slots with segments, by bar roles or by a Euclidean rhythm, and mutates slots
 * already filled. For bar patterns, generate gets one letter per bar from roleSequence, gives each
 * distinct letter a segment from pickSegments, then writes the slots with some random exchanges.
 * The EUCLID type goes to generateEuclidean instead, which deals the picked segments out over the
 * hits of euclideanPattern. Nothing is kept between calls: each step that needs chance makes its
 * own Draws from clockSeed().
 */
#include "separation/PatternGenerator.h"

#include "core/ClockSeed.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace tx5
{

namespace
{
// Has to equal the number of PatternType values, which run from 0 without gaps, because
// getPatternTypes casts 0 to 7 to the enum.
constexpr int numPatternTypes = 8;
constexpr int numRoles = 4;          // 'A' to 'D'
constexpr int variationPercent = 3;  // in tenths: 30 % of a bar's later slots take any segment
// Keeps the variation draws in generate from repeating the numbers that shuffled the segments,
// should clockSeed() return the same value for both.
constexpr std::uint32_t generateSeedOffset = 7;

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

/** The draws of one operation, written out so every standard library gives the same numbers for a seed. */
class Draws
{
public:
    explicit Draws (std::uint32_t seed) : engine_ (seed) {}

    /** Unbiased integer in [0, n), n >= 1: outputs in the top partial range of 2^32 are drawn again. */
    int nextInt (int n)
    {
        // For n = 10, 2^32 % 10 is 6, so the limit is 4294967290 and the six outputs from there up
        // are redrawn. Otherwise the remainders 0 to 5 would come up slightly too often.
        constexpr std::uint64_t outputs = std::uint64_t { 1 } << 32;
        const auto range = (std::uint64_t) n;
        const auto limit = outputs - outputs % range;
        for (;;)
        {
            const std::uint64_t x = engine_();
            if (x < limit)
                return (int) (x % range);
        }
    }

    /** Real in [0, 1): the top 24 bits of one output, exact in a float. */
    float nextReal()
    {
        return (float) (engine_() >> 8) * (1.0f / 16777216.0f);
    }

    /** Real in [lo, hi). */
    float nextReal (double lo, double hi)
    {
        return (float) (lo + (hi - lo) * (double) nextReal());
    }

private:
    std::mt19937 engine_;
};
} // namespace

std::vector<PatternSlot> PatternGenerator::generate (const std::vector<SegmentRef>& segments, PatternType type,
                                                     int bars, int slotsPerBar)
{
    log ("[PatternGenerator] === generate START ===");
    log ("[PatternGenerator]   pattern=" + patternTypeName (type) + " bars=" + juce::String (bars)
         + " slotsPerBar=" + juce::String (slotsPerBar) + " available=" + juce::String ((int) segments.size()));

    // Each factor is clamped before the product, so -2 bars of -4 slots give 0 slots, not 8.
    const auto total = std::max (0, bars) * std::max (0, slotsPerBar);
    // Hits equal steps here, so euclideanPattern returns only hits and no slot stays empty as long
    // as there are segments.
    if (type == PatternType::EUCLID)
        return generateEuclidean (segments, total, total, 0);

    std::vector<PatternSlot> slots ((size_t) total);
    if (segments.empty())
    {
        log (juce::String::fromUTF8 ("[PatternGenerator]   No segments available \xe2\x80\x94 returning empty"));
        return slots;
    }

    const auto roles = roleSequence (type, bars);
    auto letters = roles;
    // Only letters that occur use up a segment. Four bars of ABAC need three picks; a random row
    // of just A and D needs two, and the second goes to index 3.
    std::sort (letters.begin(), letters.end());
    letters.erase (std::unique (letters.begin(), letters.end()), letters.end());
    const auto picks = pickSegments (segments, (int) letters.size());
    std::array<SegmentRef, numRoles> segmentOfRole {};
    for (size_t i = 0; i < letters.size(); ++i)
        segmentOfRole[(size_t) (letters[i] - 'A')] = picks[i];

    Draws draws (clockSeed() + generateSeedOffset);
    const auto numSegments = (int) segments.size();
    for (int b = 0; b < bars; ++b)
    {
        const auto role = roles[(size_t) b];
        for (int i = 0; i < slotsPerBar; ++i)
        {
            auto segment = segmentOfRole[(size_t) (role - 'A')];
            // The first slot of a bar keeps its role's segment. A later one is exchanged when the
            // draw from 0 to 9 is below 3; the new segment can be the same one, so with two
            // segments about 15 % really differ.
            if (i > 0 && slotsPerBar > 1 && numSegments >= 2 && draws.nextInt (10) < variationPercent)
                segment = segments[(size_t) draws.nextInt (numSegments)];

            auto& slot = slots[(size_t) (b * slotsPerBar + i)];
            slot.stemIndex = segment.stemIndex;
            slot.segmentIndex = segment.segmentIndex;
            slot.role = role;
            slot.empty = false;
        }
    }

    log ("[PatternGenerator]   Generated " + juce::String (total) + " slots");
    return slots;
}

std::vector<PatternSlot> PatternGenerator::generateEuclidean (const std::vector<SegmentRef>& segments, int steps,
                                                              int hits, int rotation)
{
    log ("[PatternGenerator] === generateEuclidean ===");
    log ("[PatternGenerator]   steps=" + juce::String (steps) + " hits=" + juce::String (hits)
         + " rotation=" + juce::String (rotation));

    auto pattern = euclideanPattern (steps, hits);
    // E(3, 8) is 10010010, and rotation 1 makes it 00100101. The modulo lets rotation exceed
    // steps; zero or negative values leave the pattern as it is.
    if (rotation > 0 && steps > 0)
        std::rotate (pattern.begin(), pattern.begin() + rotation % steps, pattern.end());

    std::vector<PatternSlot> slots (pattern.size());
    if (segments.empty())
        return slots;

    const auto picks = pickSegments (segments, std::min ((int) segments.size(), numRoles));
    int hit = 0;
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        if (! pattern[i])
            continue;
        const auto& segment = picks[(size_t) hit % picks.size()];
        auto& slot = slots[i];
        slot.stemIndex = segment.stemIndex;
        slot.segmentIndex = segment.segmentIndex;
        slot.role = (char) ('A' + hit % numRoles);
        slot.empty = false;
        ++hit;
    }
    log ("[PatternGenerator]   Euclidean: " + juce::String (hits) + " hits placed across " + juce::String (steps)
         + " steps");
    return slots;
}

void PatternGenerator::mutate (std::vector<PatternSlot>& slots, const std::vector<SegmentRef>& segments,
                               float intensity)
{
    if (slots.empty())
        return;

    Draws draws (clockSeed());
    int changed = 0;
    for (auto& slot : slots)
    {
        // Drawn before the empty test, so an empty slot uses up a number too. At intensity 1 every
        // filled slot goes on to the switch, because the draw stays below 1.
        const auto u = draws.nextReal();
        if (u > intensity || slot.empty)
            continue;

        switch (draws.nextInt (5))
        {
            case 0:
                if (! segments.empty())
                {
                    const auto& segment = segments[(size_t) draws.nextInt ((int) segments.size())];
                    slot.stemIndex = segment.stemIndex;
                    slot.segmentIndex = segment.segmentIndex;
                }
                break;
            case 1:
                slot.reverse = ! slot.reverse;
                break;
            // The pitch is replaced, not added to, so repeated mutations stay within three
            // semitones. Only half a unit of the range rounds to -3 or to +3, so each has a chance
            // of 1 in 12, the other five values 1 in 6.
            case 2:
                // Whole semitones from -3 to +3; std::round takes halves away from zero.
                slot.pitch = std::round (draws.nextReal (-3.0, 3.0));
                break;
            case 3:
                slot.velocity = draws.nextReal (0.4, 1.0);
                break;
            // Role, pitch and the other fields stay in the cleared slot. Later calls skip it, so
            // mutate never fills a slot again.
            default:
                slot.empty = true;
                slot.stemIndex = -1;
                slot.segmentIndex = -1;
                break;
        }
        ++changed;
    }

    log ("[PatternGenerator] Mutated " + juce::String (changed) + " of " + juce::String ((int) slots.size())
         + " slots (intensity=" + juce::String (intensity, 2) + ")");
}

std::vector<std::pair<PatternGenerator::PatternType, juce::String>> PatternGenerator::getPatternTypes()
{
    std::vector<std::pair<PatternType, juce::String>> types;
    for (int value = 0; value < numPatternTypes; ++value)
        types.emplace_back ((PatternType) value, patternTypeName ((PatternType) value));
    return types;
}

juce::String PatternGenerator::patternTypeName (PatternType type)
{
    static constexpr std::array<const char*, numPatternTypes> names { "AABB", "ABAB", "AAAB", "ABAC",
                                                                      "AABA", "ABCD", "RAND", "EUCLID" };
    const auto value = (int) type;
    return value >= 0 && value < numPatternTypes ? juce::String (names[(size_t) value]) : juce::String ("???");
}

std::vector<char> PatternGenerator::roleSequence (PatternType type, int bars)
{
    // One four-bar cycle of each fixed type, in value order.
    static constexpr std::array<const char*, 6> cycles { "AABB", "ABAB", "AAAB", "ABAC", "AABA", "ABCD" };

    std::vector<char> roles ((size_t) std::max (0, bars), 'A');
    const auto value = (int) type;
    if (value >= 0 && value < (int) cycles.size())
    {
        for (size_t b = 0; b < roles.size(); ++b)
            roles[b] = cycles[(size_t) value][b % numRoles];
    }
    else if (type == PatternType::RAND || type == PatternType::EUCLID)
    {
        Draws draws (clockSeed());
        for (auto& role : roles)
            role = (char) ('A' + draws.nextInt (numRoles));
    }
    return roles;
}

std::vector<SegmentRef> PatternGenerator::pickSegments (const std::vector<SegmentRef>& segments, int count)
{
    if (segments.empty() || count <= 0)
        return {};

    auto shuffled = segments;
    Draws draws (clockSeed());
    // Fisher-Yates shuffle of a copy: position i swaps with a random place from 0 to i, itself
    // included. The caller's order is needed below: with three segments and a count of 4, the
    // fourth pick is segments[3 % 3], the first in the list.
    for (auto i = (int) shuffled.size() - 1; i > 0; --i)
        std::swap (shuffled[(size_t) i], shuffled[(size_t) draws.nextInt (i + 1)]);

    const auto distinct = std::min ((size_t) count, shuffled.size());
    std::vector<SegmentRef> picks (shuffled.begin(), shuffled.begin() + (std::ptrdiff_t) distinct);
    // More roles than segments: the later roles take the list in its given order.
    while (picks.size() < (size_t) count)
        picks.push_back (segments[picks.size() % segments.size()]);
    return picks;
}

std::vector<bool> PatternGenerator::euclideanPattern (int steps, int hits)
{
    if (steps <= 0)
        return {};
    // Both extremes return early. With no hits, front would be empty and m always 0, so for two or
    // more steps the loop below would never shrink remainder and never end.
    const auto h = std::clamp (hits, 0, steps);
    if (h == 0 || h == steps)
        return std::vector<bool> ((size_t) steps, h == steps);

    using Group = std::vector<bool>;
    // E(3, 8) starts as three 1 and five 0. The first pass gives three 10 and two 0, the second
    // two 100 and one 10. One group is then left over, the loop stops, and the result is 10010010.
    std::vector<Group> front ((size_t) h, Group { true });
    std::vector<Group> remainder ((size_t) (steps - h), Group { false });
    while (remainder.size() > 1)
    {
        const auto m = std::min (front.size(), remainder.size());
        std::vector<Group> paired (front.begin(), front.begin() + (std::ptrdiff_t) m);
        for (size_t i = 0; i < m; ++i)
            paired[i].insert (paired[i].end(), remainder[i].begin(), remainder[i].end());
        auto& longer = front.size() > m ? front : remainder;
        // Copied out before front is overwritten below, because longer may refer to front.
        std::vector<Group> unpaired (longer.begin() + (std::ptrdiff_t) m, longer.end());
        front = std::move (paired);
        remainder = std::move (unpaired);
    }

    std::vector<bool> pattern;
    for (const auto* groups : { &front, &remainder })
        for (const auto& group : *groups)
            pattern.insert (pattern.end(), group.begin(), group.end());
    return pattern;
}

} // namespace tx5
