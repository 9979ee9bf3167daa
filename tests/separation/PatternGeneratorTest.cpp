/*
 * Checks how PatternGenerator builds lanes of slots: role letters, segment picks, Euclidean
 * rhythms and mutation in place. Random results are tested by fixing the clock seed, by looping
 * over many seeds for rules that must hold each time, and by counting outcomes to show that
 * variation happens. A lane from generate holds bars times slotsPerBar slots in bar order, so slot
 * b * slotsPerBar opens bar b. LogCapture makes the log lines part of what is tested, so changing
 * their wording breaks tests.
 */
#include "separation/PatternGenerator.h"

#include "core/ClockSeed.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

namespace tx5
{
namespace
{

using Type = PatternGenerator::PatternType;

// The first entries are {0, 10, 1000}, {1, 11, 2000} and {0, 12, 3000}. No two share the same
// first pair of values, so idOf can tell them apart.
std::vector<SegmentRef> makeSegments (int count)
{
    std::vector<SegmentRef> segments;
    for (int i = 0; i < count; ++i)
        segments.push_back ({ i % 2, 10 + i, 1000 * (i + 1) });
    return segments;
}

/** The segment of a slot as one number, so slots compare by what they play. */
int idOf (const PatternSlot& slot)
{
    // Unique as long as segmentIndex stays below 1000. A slot cleared by mutate has -1 in both
    // fields and gives -1001, which matches no segment of makeSegments.
    return slot.stemIndex * 1000 + slot.segmentIndex;
}

int idOf (const SegmentRef& segment)
{
    return segment.stemIndex * 1000 + segment.segmentIndex;
}

// Floats are compared exactly, since an untouched slot has to keep its very values. A field added
// to PatternSlot must be added here as well, or changes to it go unnoticed.
bool sameSlot (const PatternSlot& a, const PatternSlot& b)
{
    return a.stemIndex == b.stemIndex && a.segmentIndex == b.segmentIndex && a.role == b.role && a.empty == b.empty
           && a.velocity == b.velocity && a.pitch == b.pitch && a.reverse == b.reverse
           && a.probability == b.probability && a.trimStart == b.trimStart && a.trimEnd == b.trimEnd
           && a.stretch == b.stretch && a.gridCell == b.gridCell && a.cellSpan == b.cellSpan;
}

TEST (PatternGeneratorNames, ListsTheEightTypesInValueOrderAndNamesOthersUnknown)
{
    const std::vector<juce::String> expected { "AABB", "ABAB", "AAAB", "ABAC", "AABA", "ABCD", "RAND", "EUCLID" };
    const auto types = PatternGenerator::getPatternTypes();
    ASSERT_EQ (types.size(), expected.size());
    for (size_t i = 0; i < types.size(); ++i)
    {
        // The list index must equal the enum value, so inserting a type in the middle fails here.
        EXPECT_EQ ((int) types[i].first, (int) i);
        EXPECT_EQ (types[i].second, expected[i]);
        EXPECT_EQ (PatternGenerator::patternTypeName (types[i].first), expected[i]);
    }
    // Values just outside the range on both sides, 8 and -1, must give a placeholder and not read
    // past the names.
    EXPECT_EQ (PatternGenerator::patternTypeName ((Type) 8), "???");
    EXPECT_EQ (PatternGenerator::patternTypeName ((Type) -1), "???");
}

TEST (PatternGeneratorRoles, FixedTypesRepeatTheirFourBarCycle)
{
    const std::vector<std::pair<Type, std::string>> cycles { { Type::AABB, "AABB" }, { Type::ABAB, "ABAB" },
                                                             { Type::AAAB, "AAAB" }, { Type::ABAC, "ABAC" },
                                                             { Type::AABA, "AABA" }, { Type::ABCD, "ABCD" } };
    for (const auto& [type, cycle] : cycles)
    {
        // Ten bars are two full cycles and a cut third one, so the wrap and the partial end are
        // both covered.
        const auto roles = PatternGenerator::roleSequence (type, 10);
        ASSERT_EQ (roles.size(), 10u);
        for (size_t b = 0; b < roles.size(); ++b)
            EXPECT_EQ (roles[b], cycle[b % 4]) << cycle << " bar " << b;
    }
    // Fewer than four bars take the start of the cycle: two bars of AABB have no B at all.
    EXPECT_EQ (PatternGenerator::roleSequence (Type::AABB, 2), (std::vector<char> { 'A', 'A' }));
    EXPECT_EQ (PatternGenerator::roleSequence (Type::ABCD, 2), (std::vector<char> { 'A', 'B' }));
    // A value outside the enum falls back to A in each bar.
    EXPECT_EQ (PatternGenerator::roleSequence ((Type) 12, 3), (std::vector<char> { 'A', 'A', 'A' }));
}

TEST (PatternGeneratorRoles, RandomTypesDrawEveryLetterAToD)
{
    // With the seed fixed the result is the same on each run, so a missing letter is no matter of
    // luck.
    const ScopedClockSeed seed (2024);
    for (const auto type : { Type::RAND, Type::EUCLID })
    {
        const auto roles = PatternGenerator::roleSequence (type, 400);
        const std::set<char> letters (roles.begin(), roles.end());
        EXPECT_EQ (letters, (std::set<char> { 'A', 'B', 'C', 'D' }));
    }
}

TEST (PatternGeneratorGenerate, NoSegmentsGiveEmptySlotsWithRoleA)
{
    for (const auto& [type, name] : PatternGenerator::getPatternTypes())
    {
        // A new capture for each type, so that lines logged for an earlier type cannot satisfy or
        // spoil the checks.
        test::LogCapture log;
        const auto slots = PatternGenerator::generate ({}, type, 3, 4);
        ASSERT_EQ (slots.size(), 12u) << name;
        for (const auto& slot : slots)
            EXPECT_TRUE (sameSlot (slot, PatternSlot {})) << name;
        EXPECT_TRUE (log.contains ("[PatternGenerator]   pattern=" + name + " bars=3 slotsPerBar=4 available=0"));
        // EUCLID takes a path of its own, which returns empty slots without this message.
        EXPECT_EQ (log.contains ("No segments available"), type != Type::EUCLID) << name;
        EXPECT_FALSE (log.contains ("Euclidean:")) << name;
    }
}

TEST (PatternGeneratorGenerate, OneSegmentFillsEverySlotOfAbab)
{
    const auto segments = makeSegments (1);
    test::LogCapture log;
    const auto slots = PatternGenerator::generate (segments, Type::ABAB, 4, 4);
    ASSERT_EQ (slots.size(), 16u);
    for (size_t i = 0; i < slots.size(); ++i)
    {
        EXPECT_FALSE (slots[i].empty);
        EXPECT_EQ (idOf (slots[i]), idOf (segments[0]));
        // Integer division turns the slot into its bar: slots 0 to 3 are bar 0, slots 4 to 7 bar
        // 1. A and B differ in role only, as there is a single segment to share.
        EXPECT_EQ (slots[i].role, "ABAB"[i / 4]);
    }
    EXPECT_TRUE (log.contains ("[PatternGenerator] === generate START ==="));
    EXPECT_TRUE (log.contains ("[PatternGenerator]   Generated 16 slots"));
}

TEST (PatternGeneratorGenerate, MoreRolesThanSegmentsReuseTheListInOrder)
{
    const auto segments = makeSegments (2);
    std::set<int> firstOfA;
    for (std::uint32_t s = 0; s < 40; ++s)
    {
        const ScopedClockSeed seed (s);
        // One slot per bar leaves only the slots that open a bar, so random variation cannot blur
        // which segment a role received.
        const auto slots = PatternGenerator::generate (segments, Type::ABCD, 4, 1);
        ASSERT_EQ (slots.size(), 4u);
        EXPECT_NE (idOf (slots[0]), idOf (slots[1]));       // A and B: both segments, shuffled
        EXPECT_EQ (idOf (slots[2]), idOf (segments[0]));     // C: the first of the list
        EXPECT_EQ (idOf (slots[3]), idOf (segments[1]));     // D: the second
        firstOfA.insert (idOf (slots[0]));
    }
    EXPECT_EQ (firstOfA.size(), 2u);   // both orders of A and B occur
}

TEST (PatternGeneratorGenerate, BarsStartWithTheirRoleSegmentAndLaterSlotsSometimesVary)
{
    const auto segments = makeSegments (4);
    int laterSlots = 0;
    int varied = 0;
    for (std::uint32_t s = 0; s < 20; ++s)
    {
        const ScopedClockSeed seed (s * 7919u);
        const auto slots = PatternGenerator::generate (segments, Type::ABAC, 8, 16);
        ASSERT_EQ (slots.size(), 128u);
        std::map<char, int> segmentOfRole;
        for (int b = 0; b < 8; ++b)
        {
            const auto& first = slots[(size_t) b * 16];
            // emplace keeps an existing entry. The first bar of a role therefore stores its
            // segment and compares it with itself, while later bars are compared with the stored
            // one.
            const auto [entry, added] = segmentOfRole.emplace (first.role, idOf (first));
            EXPECT_EQ (entry->second, idOf (first)) << "a role keeps its segment";
            for (int i = 0; i < 16; ++i)
            {
                const auto& slot = slots[(size_t) (b * 16 + i)];
                EXPECT_EQ (slot.role, "ABAC"[b % 4]);
                EXPECT_FALSE (slot.empty);
                // The first slot of a bar must play the role's segment, so only the other 15
                // count: 20 seeds * 8 bars * 15 = 2400 slots.
                if (i > 0)
                {
                    ++laterSlots;
                    varied += idOf (slot) != idOf (first) ? 1 : 0;
                }
            }
        }
        std::set<int> distinct;
        for (const auto& [role, id] : segmentOfRole)
            distinct.insert (id);
        // ABAC uses three letters and there are four segments, so no segment has to be shared.
        EXPECT_EQ (distinct.size(), 3u) << "distinct roles get distinct segments";
    }
    // 30 % of later slots draw any of four segments, so about 22.5 % differ from their bar's segment.
    const auto share = (double) varied / laterSlots;
    // Over 2400 slots the standard deviation is about 0.0085, so both limits lie more than six
    // deviations from 0.225. They tolerate chance but catch a changed variation rate.
    EXPECT_GT (share, 0.17);
    EXPECT_LT (share, 0.28);
}

TEST (PatternGeneratorGenerate, OneSlotPerBarNeverVaries)
{
    const auto segments = makeSegments (4);
    for (std::uint32_t s = 0; s < 20; ++s)
    {
        const ScopedClockSeed seed (s);
        const auto slots = PatternGenerator::generate (segments, Type::AABA, 8, 1);
        ASSERT_EQ (slots.size(), 8u);
        // Bars with role A are compared with bar 0, the others with bar 2, the first B of AABA.
        for (size_t b = 0; b < slots.size(); ++b)
            EXPECT_EQ (idOf (slots[b]), idOf (slots["AABA"[b % 4] == 'A' ? 0 : 2]));
        EXPECT_NE (idOf (slots[0]), idOf (slots[2]));
    }
}

// Here the 4 * 4 slots are one row of 16 steps with 16 hits. Roles change from slot to slot and
// not from bar to bar, unlike the fixed types.
TEST (PatternGeneratorGenerate, EuclidFillsEverySlotCyclingThePicks)
{
    const auto segments = makeSegments (3);
    test::LogCapture log;
    const auto slots = PatternGenerator::generate (segments, Type::EUCLID, 4, 4);
    ASSERT_EQ (slots.size(), 16u);
    EXPECT_EQ ((std::set<int> { idOf (slots[0]), idOf (slots[1]), idOf (slots[2]) }).size(), 3u);
    for (size_t j = 0; j < slots.size(); ++j)
    {
        EXPECT_FALSE (slots[j].empty);
        // Three picks repeat every three slots while the roles repeat every four, so slot 3 plays
        // pick 0 again but with role D.
        EXPECT_EQ (idOf (slots[j]), idOf (slots[j % 3])) << j;
        EXPECT_EQ (slots[j].role, (char) ('A' + j % 4)) << j;
    }
    EXPECT_TRUE (log.contains ("[PatternGenerator]   steps=16 hits=16 rotation=0"));
    EXPECT_TRUE (log.contains ("[PatternGenerator]   Euclidean: 16 hits placed across 16 steps"));
    // The closing line of the other types must not appear on this path.
    EXPECT_FALSE (log.contains ("Generated"));
}

TEST (PatternGeneratorGenerate, AFixedSeedRepeatsTheLane)
{
    const auto segments = makeSegments (5);
    std::vector<PatternSlot> first, second;
    {
        const ScopedClockSeed seed (99);
        first = PatternGenerator::generate (segments, Type::RAND, 6, 8);
    }
    {
        const ScopedClockSeed seed (99);
        second = PatternGenerator::generate (segments, Type::RAND, 6, 8);
    }
    ASSERT_EQ (first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_TRUE (sameSlot (first[i], second[i])) << i;
}

std::string render (const std::vector<bool>& pattern)
{
    std::string text;
    for (const auto hit : pattern)
        text += hit ? 'x' : '.';
    return text;
}

TEST (PatternGeneratorEuclidean, BjorklundPatterns)
{
    // Bjorklund's method deals the rests out to the hits. For 8 and 3 it goes x. x. x. . . and
    // then x.. x.. x. to give x..x..x. as expected. For 7 and 3 one group is left over after the
    // first round, which ends the dealing: x.x.x.. results. The last cases show the limits: hits
    // above steps fill the row, negative hits give only rests, and zero or negative steps give an
    // empty row.
    const std::vector<std::tuple<int, int, std::string>> cases {
        { 8, 3, "x..x..x." },  { 8, 5, "x.xx.xx." },  { 5, 2, "x.x.." },     { 16, 4, "x...x...x...x..." },
        { 7, 3, "x.x.x.." },   { 8, 0, "........" },  { 8, 8, "xxxxxxxx" },  { 4, 9, "xxxx" },
        { 4, -2, "...." },     { 1, 1, "x" },         { 0, 3, "" },          { -4, 2, "" },
    };
    for (const auto& [steps, hits, expected] : cases)
        EXPECT_EQ (render (PatternGenerator::euclideanPattern (steps, hits)), expected) << steps << "," << hits;

    // Hits start at 1 because a row without hits could not begin with one. Generators that put the
    // first hit later would shift a lane against the bar.
    for (int steps = 1; steps <= 24; ++steps)
        for (int hits = 1; hits <= steps; ++hits)
        {
            const auto pattern = PatternGenerator::euclideanPattern (steps, hits);
            ASSERT_EQ ((int) pattern.size(), steps);
            EXPECT_EQ (std::count (pattern.begin(), pattern.end(), true), hits) << steps << "," << hits;
            EXPECT_TRUE (pattern[0]) << steps << "," << hits;
        }
}

TEST (PatternGeneratorEuclidean, RotationTurnsTheHitsLeft)
{
    const auto segments = makeSegments (2);
    // No seed is needed: the picks are random, but which steps are hit depends only on steps, hits
    // and rotation.
    const auto hitSteps = [&] (int rotation) {
        std::vector<int> steps;
        const auto slots = PatternGenerator::generateEuclidean (segments, 8, 3, rotation);
        for (size_t i = 0; i < slots.size(); ++i)
            if (! slots[i].empty)
                steps.push_back ((int) i);
        return steps;
    };
    EXPECT_EQ (hitSteps (0), (std::vector<int> { 0, 3, 6 }));
    // Turned left by one, slot i takes step (i + 1) % 8, so the hits on 0, 3 and 6 move to 7, 2
    // and 5.
    EXPECT_EQ (hitSteps (1), (std::vector<int> { 2, 5, 7 }));
    EXPECT_EQ (hitSteps (8), hitSteps (0));
    EXPECT_EQ (hitSteps (9), hitSteps (1));
    // A negative rotation counts as none; it does not turn the row to the right.
    EXPECT_EQ (hitSteps (-1), hitSteps (0));
}

TEST (PatternGeneratorEuclidean, HitsTakeAtMostFourDistinctPicksAndRestsStayEmpty)
{
    const auto segments = makeSegments (6);
    test::LogCapture log;
    const auto slots = PatternGenerator::generateEuclidean (segments, 16, 9, 0);
    ASSERT_EQ (slots.size(), 16u);
    // The pointers refer into slots, which is const and outlives them, so they stay valid.
    std::vector<const PatternSlot*> hits;
    for (const auto& slot : slots)
    {
        if (slot.empty)
            EXPECT_TRUE (sameSlot (slot, PatternSlot {}));
        else
            hits.push_back (&slot);
    }
    ASSERT_EQ (hits.size(), 9u);
    std::set<int> picks;
    for (size_t j = 0; j < hits.size(); ++j)
    {
        picks.insert (idOf (*hits[j]));
        // Picks and roles advance together over the hits and skip the rests: hit 4 plays pick 0
        // with role A again, and hit 8 does so once more.
        EXPECT_EQ (idOf (*hits[j]), idOf (*hits[j % 4]));
        EXPECT_EQ (hits[j]->role, (char) ('A' + j % 4));
    }
    EXPECT_EQ (picks.size(), 4u);
    EXPECT_TRUE (log.contains ("[PatternGenerator]   Euclidean: 9 hits placed across 16 steps"));

    // The run above logged a "Euclidean:" line, which would make the last check of this test fail
    // if it stayed.
    log.clear();
    const auto silent = PatternGenerator::generateEuclidean ({}, 8, 3, 0);
    EXPECT_EQ (silent.size(), 8u);
    EXPECT_TRUE (std::all_of (silent.begin(), silent.end(), [] (const auto& slot) { return slot.empty; }));
    EXPECT_TRUE (log.contains ("[PatternGenerator] === generateEuclidean ==="));
    EXPECT_FALSE (log.contains ("Euclidean:"));
}

TEST (PatternGeneratorPicks, DistinctWhileEnoughThenTheListInOrder)
{
    const auto segments = makeSegments (3);
    // No segments or a count of zero gives an empty list, so callers must not index it unchecked.
    EXPECT_TRUE (PatternGenerator::pickSegments ({}, 4).empty());
    EXPECT_TRUE (PatternGenerator::pickSegments (segments, 0).empty());

    std::set<std::vector<int>> orders;
    for (std::uint32_t s = 0; s < 200; ++s)
    {
        const ScopedClockSeed seed (s);
        const auto picks = PatternGenerator::pickSegments (segments, 7);
        ASSERT_EQ (picks.size(), 7u);
        std::vector<int> order;
        for (size_t k = 0; k < 3; ++k)
            order.push_back (idOf (picks[k]));
        EXPECT_EQ ((std::set<int> (order.begin(), order.end())).size(), 3u);
        // Once each segment has been used, the rest follow the unshuffled list: picks 3, 4, 5 and
        // 6 are segments 0, 1, 2 and 0.
        for (size_t k = 3; k < picks.size(); ++k)
            EXPECT_EQ (idOf (picks[k]), idOf (segments[k % 3])) << k;
        orders.insert (order);

        const auto two = PatternGenerator::pickSegments (segments, 2);
        ASSERT_EQ (two.size(), 2u);
        EXPECT_NE (idOf (two[0]), idOf (two[1]));
    }
    // Three segments have 3 * 2 * 1 = 6 orders; a shuffle that could not reach one of them would
    // fail here.
    EXPECT_EQ (orders.size(), 6u);   // every order of three segments occurs
}

/** A lane of the given size whose every third slot is empty. */
std::vector<PatternSlot> makeLane (int size, const std::vector<SegmentRef>& segments)
{
    // Slots start at their defaults and the skipped ones stay so. A lane of 300 has 200 filled
    // slots and one of 60 has 40, the numbers expected in the log below.
    std::vector<PatternSlot> slots ((size_t) size);
    for (int i = 0; i < size; ++i)
    {
        if (i % 3 == 2)
            continue;
        auto& slot = slots[(size_t) i];
        // The list must not be empty, because its size is the divisor.
        const auto& segment = segments[(size_t) i % segments.size()];
        slot.stemIndex = segment.stemIndex;
        slot.segmentIndex = segment.segmentIndex;
        slot.role = (char) ('A' + i % 4);
        slot.empty = false;
        slot.velocity = 0.77f;
        // Not a whole number, so any whole pitch that mutate sets differs from it and is noticed.
        slot.pitch = 0.5f;
        slot.probability = 0.6f;
        slot.trimStart = 0.1f;
        slot.trimEnd = 0.9f;
        slot.gridCell = i;
        slot.cellSpan = 2;
    }
    return slots;
}

TEST (PatternGeneratorMutate, FullIntensityChangesEveryFilledSlotOnceAndNoEmptyOne)
{
    const auto segments = makeSegments (4);
    const auto before = makeLane (300, segments);
    auto after = before;
    test::LogCapture log;
    {
        const ScopedClockSeed seed (5);
        PatternGenerator::mutate (after, segments, 1.0f);
    }
    // At intensity 1.0 each filled slot counts as mutated, even where the change does not show.
    EXPECT_TRUE (log.contains ("[PatternGenerator] Mutated 200 of 300 slots (intensity=1.00)"));

    std::set<std::string> kinds;
    for (size_t i = 0; i < before.size(); ++i)
    {
        const auto& a = before[i];
        const auto& b = after[i];
        if (a.empty)
        {
            EXPECT_TRUE (sameSlot (a, b)) << i;
            continue;
        }
        // Fields no change touches.
        EXPECT_EQ (b.role, a.role);
        EXPECT_EQ (b.probability, a.probability);
        EXPECT_EQ (b.trimStart, a.trimStart);
        EXPECT_EQ (b.trimEnd, a.trimEnd);
        EXPECT_EQ (b.gridCell, a.gridCell);
        EXPECT_EQ (b.cellSpan, a.cellSpan);

        int changes = 0;
        if (b.empty)
        {
            EXPECT_EQ (b.stemIndex, -1);
            EXPECT_EQ (b.segmentIndex, -1);
            // Clearing leaves the velocity alone; otherwise the velocity check below would count a
            // second change.
            EXPECT_EQ (b.velocity, a.velocity);
            kinds.insert ("clear");
            ++changes;
        }
        if (b.reverse != a.reverse)
        {
            kinds.insert ("reverse");
            ++changes;
        }
        if (b.pitch != a.pitch)
        {
            EXPECT_EQ (b.pitch, std::round (b.pitch));
            EXPECT_GE (b.pitch, -3.0f);
            EXPECT_LE (b.pitch, 3.0f);
            kinds.insert ("pitch");
            ++changes;
        }
        if (b.velocity != a.velocity)
        {
            EXPECT_GE (b.velocity, 0.4f);
            EXPECT_LT (b.velocity, 1.0f);
            kinds.insert ("velocity");
            ++changes;
        }
        // A cleared slot also has a different id, so without the test for empty it would be
        // counted twice.
        if (! b.empty && idOf (b) != idOf (a))
        {
            EXPECT_TRUE (std::any_of (segments.begin(), segments.end(),
                                      [&] (const auto& s) { return idOf (s) == idOf (b); }));
            kinds.insert ("segment");
            ++changes;
        }
        // One change per slot; a new segment may be the slot's own, so none shows.
        EXPECT_LE (changes, 1) << i;
    }
    // All five kinds must turn up among the 200 filled slots. The result hangs on the fixed seed,
    // so a change in the order of draws may alter it.
    EXPECT_EQ (kinds, (std::set<std::string> { "clear", "reverse", "pitch", "velocity", "segment" }));
}

TEST (PatternGeneratorMutate, ZeroIntensityNoSegmentsAndAnEmptyLane)
{
    const auto segments = makeSegments (3);
    const auto before = makeLane (60, segments);
    test::LogCapture log;

    auto untouched = before;
    PatternGenerator::mutate (untouched, segments, 0.0f);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE (sameSlot (before[i], untouched[i])) << i;
    EXPECT_TRUE (log.contains ("[PatternGenerator] Mutated 0 of 60 slots (intensity=0.00)"));

    // Without segments a new-segment change counts but keeps the slot's segment.
    auto withoutSegments = before;
    PatternGenerator::mutate (withoutSegments, {}, 1.0f);
    EXPECT_TRUE (log.contains ("[PatternGenerator] Mutated 40 of 60 slots (intensity=1.00)"));
    // Clearing still happens without segments, so a slot is either empty or plays what it played
    // before.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE (withoutSegments[i].empty || idOf (withoutSegments[i]) == idOf (before[i])) << i;

    log.clear();
    std::vector<PatternSlot> none;
    PatternGenerator::mutate (none, segments, 1.0f);
    // An empty lane returns before logging, so there is not even a line for 0 of 0 slots.
    EXPECT_TRUE (log.lines().isEmpty());
}

TEST (PatternGeneratorMutate, TheDrawIsTheTop24BitsOfTheClockSeededTwister)
{
    // One filled slot: it changes exactly when the first draw of mutate's generator is at most the intensity.
    constexpr std::uint32_t seed = 31337;
    std::mt19937 reference (seed);
    // Dropping the low 8 bits leaves 24, which a float holds exactly. Dividing by 2 to the power
    // of 24 gives a value from 0 up to but not including 1, with no rounding.
    const auto u = (float) (reference() >> 8) * (1.0f / 16777216.0f);
    const auto segments = makeSegments (2);
    // The seed stays fixed for both passes, and each call to mutate has to start from it again for
    // its first draw to be u.
    const ScopedClockSeed fixed (seed);
    // nextafter gives the largest float below u. The pair pins the comparison as inclusive: an
    // intensity equal to the draw changes the slot, and the very next smaller one does not.
    for (const auto& [intensity, changes] : { std::pair { u, true }, std::pair { std::nextafter (u, 0.0f), false } })
    {
        auto slots = makeLane (1, segments);
        test::LogCapture log;
        PatternGenerator::mutate (slots, segments, intensity);
        EXPECT_TRUE (log.contains (changes ? "Mutated 1 of 1" : "Mutated 0 of 1")) << intensity;
    }
}

} // namespace
} // namespace tx5
