#include "pages/smode/LaneSlot.h"
#include "separation/SModeSegmentModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace tx5
{
namespace
{

LaneSlot placed (int cell, int span, bool empty = false, int segment = 0)
{
    LaneSlot s;
    s.stemIndex = 0;
    s.segmentIndex = segment;
    s.empty = empty;
    s.gridCell = cell;
    s.cellSpan = span;
    return s;
}

void expectSameSlot (const LaneSlot& a, const LaneSlot& b)
{
    EXPECT_EQ (a.stemIndex, b.stemIndex);
    EXPECT_EQ (a.segmentIndex, b.segmentIndex);
    EXPECT_EQ (a.role, b.role);
    EXPECT_EQ (a.empty, b.empty);
    EXPECT_FLOAT_EQ (a.velocity, b.velocity);
    EXPECT_FLOAT_EQ (a.pitch, b.pitch);
    EXPECT_EQ (a.reverse, b.reverse);
    EXPECT_FLOAT_EQ (a.probability, b.probability);
    EXPECT_FLOAT_EQ (a.trimStart, b.trimStart);
    EXPECT_FLOAT_EQ (a.trimEnd, b.trimEnd);
    EXPECT_FLOAT_EQ (a.stretch, b.stretch);
    EXPECT_EQ (a.gridCell, b.gridCell);
    EXPECT_EQ (a.cellSpan, b.cellSpan);
}

TEST (LaneSlot, VarFormKeepsEveryFieldInItsKeyOrder)
{
    LaneSlot s;
    s.stemIndex = 2;
    s.segmentIndex = 7;
    s.role = 'C';
    s.empty = false;
    s.velocity = 0.6f;
    s.pitch = -3.5f;
    s.reverse = true;
    s.probability = 0.25f;
    s.trimStart = 0.1f;
    s.trimEnd = 0.8f;
    s.stretch = 2.0f;
    s.gridCell = 5;
    s.cellSpan = 3;

    const auto v = s.toVar();
    EXPECT_EQ ((int) v["role"], 67);
    juce::StringArray keys;
    for (const auto& p : v.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "stemIndex,segmentIndex,role,empty,velocity,pitch,reverse,probability,"
                                          "trimStart,trimEnd,cellSpan,gridCell,speed");

    const auto back = LaneSlot::fromVar (v);
    EXPECT_EQ (back.role, 'C');
    expectSameSlot (back, s);
    // Through JSON text too, as the plug-in state and undo snapshots may keep it.
    expectSameSlot (LaneSlot::fromVar (juce::JSON::parse (juce::JSON::toString (v))), s);
}

TEST (LaneSlot, ReaderDefaultsAndMissingKeys)
{
    expectSameSlot (LaneSlot::fromVar ({}), LaneSlot());
    expectSameSlot (LaneSlot::fromVar ("text"), LaneSlot());

    // A slot object from before "speed" was written: missing keys read as zero, speed as 1.
    auto* o = new juce::DynamicObject();
    o->setProperty ("stemIndex", 1);
    o->setProperty ("empty", false);
    const auto s = LaneSlot::fromVar (juce::var (o));
    EXPECT_EQ (s.stemIndex, 1);
    EXPECT_EQ (s.segmentIndex, 0);
    EXPECT_EQ (s.role, '\0');
    EXPECT_FLOAT_EQ (s.velocity, 0.0f);
    EXPECT_FLOAT_EQ (s.trimEnd, 0.0f);
    EXPECT_EQ (s.cellSpan, 1); // a slot takes at least its own cell
    EXPECT_FLOAT_EQ (s.stretch, 1.0f);

    // The role keeps the low 8 bits.
    auto* r = new juce::DynamicObject();
    r->setProperty ("role", 256 + 'B');
    EXPECT_EQ (LaneSlot::fromVar (juce::var (r)).role, 'B');
}

TEST (SequencerLaneState, LaneObjectRoundTripsAndReadsWhatItGets)
{
    SequencerLaneState lane;
    lane.patternType = 7;
    lane.numBars = 8;
    lane.slotsPerBar = 4;
    lane.muted = true;
    lane.laneBpm = 97.5;
    lane.slots = { placed (4, 2), placed (0, 1, true), placed (0, 4) };

    const auto v = lane.toVar();
    juce::StringArray keys;
    for (const auto& p : v.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "patternType,numBars,slotsPerBar,muted,bpm,slots");

    SequencerLaneState back;
    ASSERT_TRUE (back.fromVar (juce::JSON::parse (juce::JSON::toString (v))));
    EXPECT_EQ (back.patternType, 7);
    EXPECT_EQ (back.numBars, 8);
    EXPECT_EQ (back.slotsPerBar, 4);
    EXPECT_TRUE (back.muted);
    EXPECT_DOUBLE_EQ (back.laneBpm, 97.5);
    ASSERT_EQ (back.slots.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        expectSameSlot (back.slots[i], lane.slots[i]); // list order, not cell order

    // A bar count no menu offers is kept: 5 bars are 20 cells.
    auto* odd = new juce::DynamicObject();
    odd->setProperty ("numBars", 5);
    ASSERT_TRUE (back.fromVar (juce::var (odd)));
    EXPECT_EQ (back.numCells(), 20);
    EXPECT_TRUE (back.slots.empty()); // no "slots": the lane is emptied
    EXPECT_EQ (back.slotsPerBar, 1);  // none stored: the lane's default

    // Not an object: nothing changes.
    back.slots = { placed (1, 1) };
    EXPECT_FALSE (back.fromVar (juce::var (3)));
    EXPECT_EQ (back.numBars, 5);
    EXPECT_EQ (back.slots.size(), 1u);

    // "slots" that is not an array leaves no slots.
    auto* notList = new juce::DynamicObject();
    notList->setProperty ("slots", "x");
    back.fromVar (juce::var (notList));
    EXPECT_TRUE (back.slots.empty());
}

// A stored number past what a lane can be (16 bars, 16 a bar, 256 cells) reads as its default; the edges
// and anything inside restore as stored.
TEST (SequencerLaneState, StoredNumbersOutsideWhatALaneCanBeReadAsDefaults)
{
    struct Case
    {
        const char* key;
        bool ofSlot;
        juce::var stored;
        int expected;
    };
    const Case cases[] = {
        { "numBars", false, 16, 16 }, { "numBars", false, 1, 1 }, { "numBars", false, 17, 4 }, { "numBars", false, 0, 4 },
        { "numBars", false, -3, 4 }, { "numBars", false, 1000000, 4 }, { "numBars", false, 3.0e10, 4 },
        { "numBars", false, std::numeric_limits<double>::quiet_NaN(), 4 }, { "numBars", false, "9", 9 },
        { "slotsPerBar", false, 16, 16 }, { "slotsPerBar", false, 3, 3 }, { "slotsPerBar", false, 17, 1 },
        { "slotsPerBar", false, 1000000000, 1 }, { "slotsPerBar", false, -1, 1 },
        { "patternType", false, 7, 7 }, { "patternType", false, 8, 4 }, { "patternType", false, -1, 4 },
        { "gridCell", true, 0, 0 }, { "gridCell", true, 255, 255 }, { "gridCell", true, 256, 0 }, { "gridCell", true, -7, 0 },
        { "gridCell", true, 2000000000, 0 }, { "gridCell", true, 1.0e300, 0 },
        { "cellSpan", true, 1, 1 }, { "cellSpan", true, 256, 256 }, { "cellSpan", true, 257, 1 }, { "cellSpan", true, 0, 1 },
        { "cellSpan", true, 100000, 1 }, { "cellSpan", true, -4, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + "=" + c.stored.toString());
        SequencerLaneState lane;
        lane.numBars = 8;
        lane.slotsPerBar = 2;
        lane.slots.push_back (placed (3, 2));
        auto v = lane.toVar();
        auto& target = c.ofSlot ? *v["slots"].getArray()->getReference (0).getDynamicObject() : *v.getDynamicObject();
        target.setProperty (c.key, c.stored);

        SequencerLaneState back;
        ASSERT_TRUE (back.fromVar (v));
        const auto& slot = back.slots.front();
        const std::map<juce::String, int> read { { "numBars", back.numBars }, { "slotsPerBar", back.slotsPerBar },
                                                 { "patternType", back.patternType }, { "gridCell", slot.gridCell },
                                                 { "cellSpan", slot.cellSpan } };
        EXPECT_EQ (read.at (c.key), c.expected);
        EXPECT_LE (back.numCells(), SequencerLaneState::maxCells);
    }
}

TEST (SequencerLaneState, StoredFloatsThatScaleSoundAreFiniteAndAVelocityIsWithinZeroToOne)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* key;
        bool ofSlot;
        double stored;
        double expected;
    };
    const Case cases[] = {
        { "velocity", true, 0.5, 0.5 }, { "velocity", true, 0.0, 0.0 }, { "velocity", true, 1.0, 1.0 },
        { "velocity", true, 1.0e39, 1.0 }, { "velocity", true, nan, 1.0 }, { "velocity", true, -inf, 1.0 },
        { "velocity", true, 1.5, 1.0 }, { "velocity", true, -0.25, 1.0 },
        { "pitch", true, -7.0, -7.0 }, { "pitch", true, nan, 0.0 }, { "pitch", true, 1.0e39, 0.0 },
        { "trimStart", true, 0.25, 0.25 }, { "trimStart", true, inf, 0.0 },
        { "trimEnd", true, 0.75, 0.75 }, { "trimEnd", true, nan, 1.0 },
        { "speed", true, 1.0e-5, 1.0e-5 }, { "speed", true, -1.0e39, 1.0 }, { "speed", true, nan, 1.0 },
        { "probability", true, nan, 1.0 },
        { "bpm", false, 96.0, 96.0 }, { "bpm", false, nan, 120.0 }, { "bpm", false, inf, 120.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + "=" + juce::String (c.stored));
        SequencerLaneState lane;
        lane.slots.push_back (placed (0, 4));
        auto v = lane.toVar();
        auto& target = c.ofSlot ? *v["slots"].getArray()->getReference (0).getDynamicObject() : *v.getDynamicObject();
        target.setProperty (c.key, c.stored);

        SequencerLaneState back;
        ASSERT_TRUE (back.fromVar (v));
        const auto& slot = back.slots.front();
        const std::map<juce::String, double> read { { "velocity", slot.velocity }, { "pitch", slot.pitch },
                                                    { "trimStart", slot.trimStart }, { "trimEnd", slot.trimEnd },
                                                    { "speed", slot.stretch }, { "probability", slot.probability },
                                                    { "bpm", back.laneBpm } };
        EXPECT_FLOAT_EQ ((float) read.at (c.key), (float) c.expected);
    }
}

TEST (SequencerLaneState, AStoredListLongerThanALaneHoldsIsReadUpToItsLongest)
{
    for (const int stored : { SequencerLaneState::maxSlots, SequencerLaneState::maxSlots + 1, 100000 })
    {
        SCOPED_TRACE (stored);
        juce::Array<juce::var> slots;
        for (int i = 0; i < stored; ++i)
            slots.add (placed (i % SequencerLaneState::maxCells, 1, i >= SequencerLaneState::maxCells).toVar());
        auto v = SequencerLaneState().toVar();
        v.getDynamicObject()->setProperty ("slots", slots);
        SequencerLaneState back;
        ASSERT_TRUE (back.fromVar (v));
        ASSERT_EQ ((int) back.slots.size(), SequencerLaneState::maxSlots);
        EXPECT_FALSE (back.slots[SequencerLaneState::maxCells - 1].empty);
        EXPECT_TRUE (back.slots.back().empty) << "read in stored order";
    }
}

TEST (SequencerLaneState, NonEmptySlotsNeverShareACell)
{
    SequencerLaneState lane;
    lane.slots = { placed (0, 2), placed (4, 4), placed (2, 2, true) };
    struct Case
    {
        int index, cell, span;
        bool allowed;
    };
    const Case cases[] = {
        { -1, 2, 2, true },   // the gap between the two, an empty slot lying there
        { -1, 1, 2, false },  // into the first
        { -1, 3, 2, false },  // into the second
        { -1, 8, 4, true },   // right behind the second
        { 0, 0, 4, true },    // widening the first up to the second
        { 0, 0, 5, false },   // one more cell reaches it
        { 1, 1, 4, false },   // moving the second onto the first
        { 1, 2, 4, true },    // moving it next to the first
        { 2, 0, 8, false },   // an empty slot is tested when it would be placed
    };
    for (const auto& c : cases)
        EXPECT_EQ (lane.canPlace (c.index, c.cell, c.span), c.allowed) << c.index << " " << c.cell << " " << c.span;
}

TEST (SequencerLaneState, FineLanesKeepTheirCellsAndLanesStoredWithoutThemLoadInBeats)
{
    SequencerLaneState fine;
    fine.slotsPerBar = 8;
    fine.cellsPerBeat = 2;
    fine.slots = { placed (31, 1), placed (0, 3) };
    const auto v = fine.toVar();
    EXPECT_EQ ((int) v["cellsPerBeat"], 2);
    SequencerLaneState back;
    ASSERT_TRUE (back.fromVar (juce::JSON::parse (juce::JSON::toString (v))));
    EXPECT_EQ (back.cellsPerBeat, 2);
    EXPECT_EQ (back.numCells(), 32);
    EXPECT_EQ (back.slots[0].gridCell, 31);

    // A lane of today: x8 chosen, sixteen beat cells, no "cellsPerBeat". It loads and saves as it is.
    SequencerLaneState today;
    today.slotsPerBar = 8;
    for (int i = 0; i < 16; ++i)
        today.slots.push_back (placed (i, 1));
    const auto stored = juce::JSON::toString (today.toVar());
    EXPECT_FALSE (stored.contains ("cellsPerBeat"));
    ASSERT_TRUE (back.fromVar (juce::JSON::parse (stored)));
    EXPECT_EQ (back.cellsPerBeat, 1);
    EXPECT_EQ (back.numCells(), 16);
    EXPECT_EQ (back.slots.size(), 16u);
    EXPECT_EQ (back.slots[15].gridCell, 15);
    EXPECT_EQ (juce::JSON::toString (back.toVar()), stored);

    // Only the resolutions the generator makes are taken.
    for (const int odd : { 0, 3, 8, -2 })
    {
        auto object = fine.toVar();
        object.getDynamicObject()->setProperty ("cellsPerBeat", odd);
        ASSERT_TRUE (back.fromVar (object));
        EXPECT_EQ (back.cellsPerBeat, 1) << odd;
    }
}

TEST (SequencerLaneState, CellIsOneBeatAtThePageTempo)
{
    EXPECT_DOUBLE_EQ (SequencerLaneState::cellMs (120.0), 500.0);
    EXPECT_DOUBLE_EQ (SequencerLaneState::cellMs (0.0), 500.0);
    EXPECT_DOUBLE_EQ (SequencerLaneState::cellMs (-90.0), 500.0);
    EXPECT_DOUBLE_EQ (SequencerLaneState::cellMs (100.0), 600.0);
    EXPECT_DOUBLE_EQ (SequencerLaneState::cellSamples (120.0, 48000.0), 24000.0);
    EXPECT_DOUBLE_EQ (SequencerLaneState::cellSamples (60.0, 0.0), 44100.0);
    EXPECT_DOUBLE_EQ (SequencerLaneState::cellSamples (-1.0, -5.0), 22050.0);
    // Eighth and sixteenth cells.
    EXPECT_DOUBLE_EQ (SequencerLaneState::cellMs (120.0, 2), 250.0);
    EXPECT_DOUBLE_EQ (SequencerLaneState::cellSamples (120.0, 48000.0, 4), 6000.0);
}

} // namespace
} // namespace tx5

namespace tx5
{
namespace
{

TEST (SequencerLaneState, GeneratedSlotsSpreadOverTheLaneAndStayInside)
{
    struct Case
    {
        int bars, generated;
        std::vector<int> cells;
        int span;
        int cellsPerBeat;
    };
    const auto upTo = [] (int n)
    {
        std::vector<int> cells;
        for (int i = 0; i < n; ++i)
            cells.push_back (i);
        return cells;
    };
    const Case cases[] = {
        { 4, 4, { 0, 4, 8, 12 }, 4, 1 },
        { 4, 16, upTo (16), 1, 1 },
        { 4, 32, upTo (32), 1, 2 },  // x8: eighths
        { 2, 32, upTo (32), 1, 4 },  // x16: sixteenths, none dropped
        { 16, 256, upTo (256), 1, 4 },
        { 2, 40, upTo (32), 1, 4 },  // finer than a sixteenth: only the slots that start inside
        { 4, 1, { 0 }, 16, 1 },
        { 4, 0, {}, 16, 1 },
        { 2, 3, { 0, 2, 4 }, 2, 1 },
    };
    for (const auto& c : cases)
    {
        SequencerLaneState lane;
        lane.numBars = c.bars;
        lane.cellsPerBeat = 4; // a finer lane shuffled at a coarser subdivision goes back to its cells
        lane.slots = { LaneSlot() };
        std::vector<PatternSlot> generated ((size_t) c.generated);
        for (int i = 0; i < c.generated; ++i)
        {
            generated[(size_t) i].segmentIndex = i;
            generated[(size_t) i].empty = false;
        }
        lane.placeGenerated (generated);
        EXPECT_EQ (lane.cellsPerBeat, c.cellsPerBeat) << c.bars << " " << c.generated;
        ASSERT_EQ (lane.slots.size(), c.cells.size()) << c.bars << " " << c.generated;
        for (size_t i = 0; i < c.cells.size(); ++i)
        {
            EXPECT_EQ (lane.slots[i].gridCell, c.cells[i]);
            EXPECT_EQ (lane.slots[i].cellSpan, c.span);
            EXPECT_EQ (lane.slots[i].segmentIndex, (int) i);
        }
    }
}

TEST (SequencerLaneState, CollectSegmentsLeavesOutOffMutedAndQuietStems)
{
    SModeSegmentModel model;
    model.setStemCount (4);
    const float levels[] = { 0.5f, 0.5f, 0.5f, 0.005f }; // the last is under -40 dBFS
    for (int s = 0; s < 4; ++s)
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>> (2, 1000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1000; ++i)
                audio->setSample (ch, i, i < 500 ? levels[s] : 0.0f);
        model.setStemAudio (s, audio);
        model.addSegment (s, 0, 500);   // loud
        model.addSegment (s, 500, 1000); // silent
    }
    model.addSegment (0, 400, 1500);     // reaches past the stem: measured clamped, duration kept
    model.setStemMuted (2, true);

    const auto refs = SequencerLaneState::collectSegments (model, { true, false });
    ASSERT_EQ (refs.size(), 2u); // stem 1 toggled off, 2 muted, 3 quiet
    EXPECT_EQ (refs[0].stemIndex, 0);
    EXPECT_EQ (refs[0].segmentIndex, 0);
    EXPECT_EQ (refs[0].lengthSamples, 500);
    EXPECT_EQ (refs[1].segmentIndex, 2);
    EXPECT_EQ (refs[1].lengthSamples, 1100);

    // A stem beyond the toggles takes part; shuffle fills the lane from what is collected.
    SequencerLaneState lane;
    lane.slotsPerBar = 4;
    lane.shuffle (SequencerLaneState::collectSegments (model, {}));
    ASSERT_EQ (lane.slots.size(), 16u);
    EXPECT_EQ (lane.slots.back().gridCell, 15);
    EXPECT_EQ (lane.slots.back().cellSpan, 1);
}

} // namespace
} // namespace tx5

namespace tx5
{
namespace
{

TEST (SequencerLaneState, SlotEditsRefuseOverlapsAndStayInsideTheLane)
{
    using Edit = SequencerLaneState::Edit;
    SequencerLaneState lane; // 16 cells
    lane.slots = { placed (0, 2), placed (4, 4) };

    EXPECT_EQ (lane.setSlot (0, placed (3, 2)), Edit::none); // into slot 1
    EXPECT_EQ (lane.setSlot (0, placed (1, 3, false, 9)), Edit::changed);
    EXPECT_EQ (lane.slots[0].segmentIndex, 9);
    EXPECT_EQ (lane.setSlot (5, placed (12, 1)), Edit::none);

    EXPECT_EQ (lane.copySlot (placed (7, 2)), Edit::none);
    EXPECT_EQ (lane.copySlot (placed (8, 2)), Edit::rebuilt);
    ASSERT_EQ (lane.slots.size(), 3u);

    // Moves are clamped so the slot stays inside; onto its own cell or another slot nothing happens.
    EXPECT_EQ (lane.moveSlot (2, 99), Edit::changed);
    EXPECT_EQ (lane.slots[2].gridCell, 14);
    EXPECT_EQ (lane.moveSlot (2, 14), Edit::none);
    EXPECT_EQ (lane.moveSlot (2, 6), Edit::none);

    // Resizes: first into the lane, span at least 1 and inside; the tile's speed and trims come along.
    EXPECT_EQ (lane.resizeSlot (2, 20, 9, 2.0f, 0.1f, 0.9f), Edit::changed);
    EXPECT_EQ (lane.slots[2].gridCell, 15);
    EXPECT_EQ (lane.slots[2].cellSpan, 1);
    EXPECT_FLOAT_EQ (lane.slots[2].stretch, 2.0f);
    EXPECT_FLOAT_EQ (lane.slots[2].trimEnd, 0.9f);
    EXPECT_EQ (lane.resizeSlot (2, 8, -3, 1.0f, 0.0f, 1.0f), Edit::changed);
    EXPECT_EQ (lane.slots[2].cellSpan, 1);
    EXPECT_EQ (lane.resizeSlot (1, 4, 6, 1.0f, 0.0f, 1.0f), Edit::none); // would reach cell 8

    // Speed: the span at speed 1 / factor, rounded; shrinking is never refused, growing is tested.
    EXPECT_EQ (lane.setSlotSpeed (1, 2.0f, 4), Edit::rebuilt);
    EXPECT_EQ (lane.slots[1].cellSpan, 2);
    EXPECT_EQ (lane.setSlotSpeed (1, 0.5f, 2), Edit::none); // 8 cells would cover slot 2 at cell 8
    EXPECT_FLOAT_EQ (lane.slots[1].stretch, 2.0f);
    EXPECT_EQ (lane.setSlotSpeed (1, 1.0f, 2), Edit::rebuilt); // back to its 4 cells
    EXPECT_EQ (lane.slots[1].cellSpan, 4);
    EXPECT_FLOAT_EQ (lane.slots[1].stretch, 1.0f);
    EXPECT_EQ (lane.setSlotSpeed (1, 3.0f, 4), Edit::rebuilt);
    EXPECT_EQ (lane.slots[1].cellSpan, 1);
    EXPECT_EQ (lane.setSlotSpeed (1, 0.75f, 1), Edit::rebuilt); // its 3 cells at speed 1, slower
    EXPECT_EQ (lane.slots[1].cellSpan, 4);
    EXPECT_EQ (lane.setSlotSpeed (1, 0.0f, 2), Edit::none); // no factor, no span
    EXPECT_EQ (lane.setSlotSpeed (2, 0.1f, 1), Edit::rebuilt); // 10 cells, cut at the lane's end
    EXPECT_EQ (lane.slots[2].cellSpan, 8);

    // An empty slot removes the slot; the later ones move down.
    EXPECT_EQ (lane.setSlot (0, LaneSlot()), Edit::rebuilt);
    ASSERT_EQ (lane.slots.size(), 2u);
    EXPECT_EQ (lane.slots[0].gridCell, 4);
}

} // namespace
} // namespace tx5
