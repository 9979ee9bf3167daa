#include "SModePageTestSupport.h"

#include "pages/smode/LaneRender.h"
#include "separation/SModeSegmentModel.h"

#include <gtest/gtest.h>

#include <limits>

namespace tx5
{
namespace
{

// 1000 Hz at 120 BPM: a cell is 500 samples and 500 ms.
constexpr double rate = 1000.0;
constexpr int cell = 500;

/** Stem s sample i reads (s + 1) * 100000 + i, so every sample shows where it came from. */
std::shared_ptr<const juce::AudioBuffer<float>> rampStem (int s, int samples, int channels = 2)
{
    auto b = std::make_shared<juce::AudioBuffer<float>> (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b->setSample (ch, i, (float) ((s + 1) * 100000 + i));
    return b;
}

LaneSource source (int stems = 2)
{
    LaneSource src;
    src.sampleRate = rate;
    src.bpm = 120.0;
    for (int s = 0; s < stems; ++s)
        src.stems.push_back ({ rampStem (s, 8000), { { 0, 2000 }, { 2000, 2400 }, { 3000, 3000 } } });
    return src;
}

TEST (LaneRender, UsedPartTrimsWithinTheSegment)
{
    const auto src = source();
    struct Case
    {
        float trimStart, trimEnd;
        std::int64_t start, length;
    };
    const Case cases[] = {
        { 0.0f, 1.0f, 0, 2000 }, { 0.25f, 0.5f, 500, 500 }, { 0.5f, 0.5f, 1000, 1 }, // at least one sample
        { 0.5f, 0.25f, 1000, 1 }, { 1.0f, 1.0f, 2000, 0 },                         // nothing past the segment
        { -1.0f, 2.0f, 0, 2000 },
        // Stored trims past any sample index: the segment's edges; no number, the whole segment.
        { 1.0e30f, 1.0e30f, 2000, 0 }, { -1.0e30f, 1.0e30f, 0, 2000 },
        { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 0, 2000 },
    };
    for (const auto& c : cases)
    {
        auto s = test::placedSlot (0, 1);
        s.trimStart = c.trimStart;
        s.trimEnd = c.trimEnd;
        const auto part = LaneRender::usedPart (src, s);
        EXPECT_EQ (part.length, c.length) << c.trimStart << " " << c.trimEnd;
        if (c.length > 0)
        {
            EXPECT_EQ (part.start, c.start) << c.trimStart << " " << c.trimEnd;
        }
    }
    // Rests, missing stems or segments, empty segments and stems without audio use nothing.
    auto noAudio = src;
    noAudio.stems[0].audio = nullptr;
    auto rest = test::placedSlot (0, 1);
    rest.empty = true;
    EXPECT_EQ (LaneRender::usedPart (src, rest).length, 0);
    EXPECT_EQ (LaneRender::usedPart (src, test::placedSlot (0, 1, 5)).length, 0);
    EXPECT_EQ (LaneRender::usedPart (src, test::placedSlot (0, 1, 0, 9)).length, 0);
    EXPECT_EQ (LaneRender::usedPart (src, test::placedSlot (0, 1, 0, 2)).length, 0);
    EXPECT_EQ (LaneRender::usedPart (noAudio, test::placedSlot (0, 1)).length, 0);
}

TEST (LaneRender, SlotBufferSpeedReversePitchAndVelocity)
{
    const auto src = source();
    const float base = 100000.0f;

    // Speed 1, span 2: the first two cells of the segment.
    auto plain = LaneRender::renderSlot (src, test::placedSlot (0, 2));
    ASSERT_NE (plain, nullptr);
    ASSERT_EQ (plain->getNumSamples(), 2 * cell);
    EXPECT_EQ (plain->getNumChannels(), 2);
    EXPECT_FLOAT_EQ (plain->getSample (1, 999), base + 999);

    // Speed 2, span 2: the whole 2000-sample segment squeezed into 1000 samples.
    auto fast = test::placedSlot (0, 2);
    fast.stretch = 2.0f;
    auto squeezed = LaneRender::renderSlot (src, fast);
    ASSERT_EQ (squeezed->getNumSamples(), 2 * cell);
    EXPECT_FLOAT_EQ (squeezed->getSample (0, 0), base);
    EXPECT_FLOAT_EQ (squeezed->getSample (0, 250), base + 500);
    EXPECT_FLOAT_EQ (squeezed->getSample (0, 999), base + 1998);

    // Reversed, the 400-sample segment 1 over a span of 1000: silence first, the audio backwards at the end.
    auto rev = test::placedSlot (0, 2, 0, 1);
    rev.reverse = true;
    auto reversed = LaneRender::renderSlot (src, rev);
    ASSERT_EQ (reversed->getNumSamples(), 1000);
    EXPECT_FLOAT_EQ (reversed->getSample (0, 599), 0.0f);
    EXPECT_FLOAT_EQ (reversed->getSample (0, 600), base + 2399);
    EXPECT_FLOAT_EQ (reversed->getSample (0, 999), base + 2000);

    // +12 halves the buffer reading every other sample; -12 doubles it.
    struct PitchCase
    {
        float pitch;
        int length;
        int probe;
        float value;
    };
    // A stored pitch past two octaves renders at two octaves: its buffer is at most four times its span.
    const PitchCase pitches[] = { { 12.0f, 500, 100, base + 200 }, { -12.0f, 2000, 101, base + 50.5f },
                                  { 0.05f, 1000, 100, base + 100 }, { -100.0f, 4000, 101, base + 25.25f },
                                  { 100.0f, 250, 100, base + 400 },
                                  { -std::numeric_limits<float>::infinity(), 4000, 101, base + 25.25f } };
    for (const auto& p : pitches)
    {
        auto s = test::placedSlot (0, 2);
        s.pitch = p.pitch;
        auto b = LaneRender::renderSlot (src, s);
        ASSERT_EQ (b->getNumSamples(), p.length) << p.pitch;
        EXPECT_NEAR (b->getSample (0, p.probe), p.value, 0.05f) << p.pitch;
    }

    auto soft = test::placedSlot (0, 1);
    soft.velocity = 0.5f;
    EXPECT_FLOAT_EQ (LaneRender::renderSlot (src, soft)->getSample (0, 10), (base + 10) * 0.5f);

    EXPECT_EQ (LaneRender::renderSlot (src, test::placedSlot (0, 0)), nullptr); // no span, no samples
}

TEST (LaneRender, ScheduleRestsForGapsAndEndsWithTheLastSlot)
{
    const auto src = source();
    struct Case
    {
        std::vector<LaneSlot> slots;
        std::vector<SlotPlay> expected; // buffers not compared
    };
    auto rest = test::placedSlot (0, 4);
    rest.empty = true;
    const Case cases[] = {
        // Cells 0 to 7 of a 4-bar lane: the cycle is 4 s, not 8.
        { { test::placedSlot (4, 4), test::placedSlot (0, 4) }, { { 1, 0, {}, 2000 }, { 0, 4, {}, 2000 } } },
        // Span 4 at cells 4 and 12: a rest of 4 cells first, and one between.
        { { test::placedSlot (4, 4), test::placedSlot (12, 4) }, { { -1, 0, {}, 2000 }, { 0, 4, {}, 2000 }, { -1, 8, {}, 2000 }, { 1, 12, {}, 2000 } } },
        // Rests, a missing stem and a slot past the lane's end are left out; the gap they leave is a rest.
        { { rest, test::placedSlot (0, 1, 7), test::placedSlot (2, 1), test::placedSlot (16, 4), test::placedSlot (20, 1) }, { { -1, 0, {}, 1000 }, { 2, 2, {}, 500 } } },
        { { rest }, {} },
    };
    for (size_t c = 0; c < std::size (cases); ++c)
    {
        SequencerLaneState lane;
        lane.slots = cases[c].slots;
        const auto schedule = LaneRender::buildSchedule (src, lane);
        ASSERT_EQ (schedule.size(), cases[c].expected.size()) << c;
        for (size_t i = 0; i < schedule.size(); ++i)
        {
            EXPECT_EQ (schedule[i].slotIndex, cases[c].expected[i].slotIndex) << c << ":" << i;
            EXPECT_EQ (schedule[i].gridCell, cases[c].expected[i].gridCell) << c << ":" << i;
            EXPECT_EQ (schedule[i].durationMs, cases[c].expected[i].durationMs) << c << ":" << i;
            EXPECT_EQ (schedule[i].buffer == nullptr, schedule[i].slotIndex < 0) << c << ":" << i;
        }
    }
}

TEST (LaneRender, MixIsAsLongAsTheLongestLaneAndLeavesMutedLanesOut)
{
    auto src = source();
    SequencerLaneState shortLane, longLane, mutedLane;
    shortLane.numBars = 2;
    shortLane.slots = { test::placedSlot (0, 1, 1) };
    longLane.numBars = 4;
    auto fast = test::placedSlot (12, 2, 0, 0);
    fast.stretch = 2.0f;
    fast.velocity = 0.5f;
    auto reversed = test::placedSlot (2, 1);
    reversed.reverse = true;
    reversed.pitch = 12.0f;
    longLane.slots = { fast, reversed, test::placedSlot (63, 2) }; // the last one overhangs the mix
    mutedLane.numBars = 16;
    mutedLane.muted = true; // counts for the length, not for the sound
    mutedLane.slots = { test::placedSlot (0, 1) };

    int cells = 0;
    auto mix = LaneRender::renderMix (src, { shortLane, longLane, mutedLane }, cells);
    ASSERT_NE (mix, nullptr);
    EXPECT_EQ (cells, 64);
    ASSERT_EQ (mix->getNumSamples(), 64 * cell);
    EXPECT_FLOAT_EQ (mix->getSample (0, 10), 200010.0f);                     // the 2-bar lane, first cell only
    EXPECT_FLOAT_EQ (mix->getSample (0, 2 * cell + 10), 100010.0f);           // no reverse or pitch in the mix
    EXPECT_FLOAT_EQ (mix->getSample (0, 12 * cell + 250), 0.5f * 100500.0f);  // stretched, at its velocity
    EXPECT_FLOAT_EQ (mix->getSample (0, 63 * cell + 10), 0.0f);               // would pass the mix's end
    EXPECT_FLOAT_EQ (mix->getSample (0, 8 * cell + 10), 0.0f);

    // Silent stems add nothing; no lanes, no mix.
    auto silent = std::make_shared<juce::AudioBuffer<float>> (1, 8000);
    silent->clear();
    src.stems[1].audio = silent;
    mix = LaneRender::renderMix (src, { longLane, shortLane }, cells);
    EXPECT_EQ (mix->getNumChannels(), 1); // the last lane's first stem decides
    EXPECT_FLOAT_EQ (mix->getSample (0, 10), 0.0f);
    EXPECT_EQ (LaneRender::renderMix (src, {}, cells), nullptr);
}

TEST (LaneRender, DragOutIsExactlyTheLaneIgnoringSpeedReversePitchAndMute)
{
    const auto src = source();
    SequencerLaneState lane;
    lane.numBars = 2;
    lane.muted = true;
    auto s = test::placedSlot (1, 2, 0, 1); // 400 samples of segment 1 into a 1000-sample span
    s.stretch = 2.0f;
    s.reverse = true;
    s.pitch = 7.0f;
    s.velocity = 0.25f;
    auto late = test::placedSlot (7, 2); // past the lane's end
    lane.slots = { s, late };

    std::vector<double> progress;
    auto out = LaneRender::renderLane (src, lane, [&] (double p) { progress.push_back (p); });
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (out->getNumSamples(), 8 * cell);
    EXPECT_FLOAT_EQ (out->getSample (1, cell), 0.25f * 102000.0f);
    EXPECT_FLOAT_EQ (out->getSample (1, cell + 399), 0.25f * 102399.0f);
    EXPECT_FLOAT_EQ (out->getSample (1, cell + 400), 0.0f);
    EXPECT_FLOAT_EQ (out->getSample (0, 7 * cell + 10), 0.0f);
    EXPECT_EQ (progress, (std::vector<double> { 0.5, 1.0 })); // the slot past the end is counted too

    lane.numBars = 0;
    EXPECT_EQ (LaneRender::renderLane (src, lane, {}), nullptr);
}

TEST (LaneRender, EighthAndSixteenthCellsPlayAndMixAtTheirPartOfTheBeat)
{
    const auto src = source();
    for (const int perBeat : { 2, 4 })
    {
        const int fine = cell / perBeat;
        SequencerLaneState lane;
        lane.numBars = 1;
        lane.cellsPerBeat = perBeat;
        // The last cell of the bar, and one in the first beat.
        lane.slots = { test::placedSlot (4 * perBeat - 1, 1, 1, 0), test::placedSlot (1, 2, 0, 0) };

        const auto schedule = LaneRender::buildSchedule (src, lane);
        ASSERT_EQ (schedule.size(), 4u) << perBeat;
        const int ms = 500 / perBeat;
        EXPECT_EQ (schedule[0].durationMs, ms) << "a rest of one cell";
        EXPECT_EQ (schedule[1].gridCell, 1);
        EXPECT_EQ (schedule[1].durationMs, 2 * ms);
        ASSERT_NE (schedule[1].buffer, nullptr);
        EXPECT_EQ (schedule[1].buffer->getNumSamples(), 2 * fine);
        EXPECT_EQ (schedule[2].gridCell, 3);
        EXPECT_EQ (schedule[2].durationMs, (4 * perBeat - 4) * ms);
        EXPECT_EQ (schedule[3].gridCell, 4 * perBeat - 1);

        // The drag-out is still the bar long; each slot sits at its cell.
        auto out = LaneRender::renderLane (src, lane, {});
        ASSERT_NE (out, nullptr);
        EXPECT_EQ (out->getNumSamples(), 4 * cell) << perBeat;
        EXPECT_FLOAT_EQ (out->getSample (0, fine - 1), 0.0f);
        EXPECT_FLOAT_EQ (out->getSample (0, fine), 100000.0f);
        EXPECT_FLOAT_EQ (out->getSample (0, 3 * fine - 1), 100000.0f + (float) (2 * fine - 1));
        EXPECT_FLOAT_EQ (out->getSample (0, 3 * fine), 0.0f);
        EXPECT_FLOAT_EQ (out->getSample (0, 4 * cell - fine), 200000.0f);

        // A mix with a beat lane: as long as the longest lane in beats, each lane at its own cells.
        SequencerLaneState beats;
        beats.numBars = 2;
        beats.slots = { test::placedSlot (1, 1, 0, 1) };
        int mixBeats = 0;
        auto mix = LaneRender::renderMix (src, { lane, beats }, mixBeats);
        ASSERT_NE (mix, nullptr);
        EXPECT_EQ (mixBeats, 8);
        EXPECT_EQ (mix->getNumSamples(), 8 * cell);
        EXPECT_FLOAT_EQ (mix->getSample (0, 4 * cell - fine), 200000.0f);
        const float fineLaneAtBeat = cell < 3 * fine ? 100000.0f + (float) (cell - fine) : 0.0f;
        EXPECT_FLOAT_EQ (mix->getSample (0, cell), 102000.0f + fineLaneAtBeat) << perBeat;
    }
}

TEST (LaneRender, SourceCopiesTheModelWithDefaults)
{
    SModeSegmentModel model;
    model.setStemCount (2);
    model.setStemAudio (0, rampStem (0, 100));
    model.addSegment (0, 10, 50);
    model.sampleRate = 0.0;
    auto src = LaneSource::fromModel (model, -3.0);
    EXPECT_DOUBLE_EQ (src.sampleRate, 44100.0);
    EXPECT_DOUBLE_EQ (src.bpm, 120.0);
    ASSERT_EQ (src.stems.size(), 2u);
    EXPECT_EQ (src.stems[0].segments, (std::vector<std::pair<std::int64_t, std::int64_t>> { { 10, 50 } }));
    EXPECT_EQ (src.stems[1].audio, nullptr);

    // Later edits of the model do not reach the copy.
    model.removeSegment (0, 0);
    EXPECT_EQ (src.stems[0].segments.size(), 1u);
}

} // namespace
} // namespace tx5
