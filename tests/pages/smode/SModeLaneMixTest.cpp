/*
 * Checks the mixdown of the sequencer lanes, first by calling LaneRender::renderLaneMix and then
 * through the page's drag area. The direct tests use stems whose sample values tell stem and
 * position, so the output can be predicted from a slot's cell, trims and velocity. The page tests
 * call the area's render callbacks by hand or send it mouse events, and compare the written file
 * with a sum built by addStem. Muted lanes add neither sound nor length here, unlike in
 * LaneRender::renderMix, where they still count for the length.
 */
#include "SModePageTestSupport.h"

#include "sequencer/SequencerTestSupport.h"

namespace tx5
{
namespace
{

// 1000 Hz at 120 BPM: a beat is 500 samples.
constexpr double mixRate = 1000.0;

/** Stem s sample i reads (s + 1) * 10000 + i. */
std::shared_ptr<const juce::AudioBuffer<float>> markedStem (int s, int samples, int channels)
{
    // With the 8000 samples used at most, values stay below 30000, which a float holds exactly, so
    // sums of stems can be predicted to the digit.
    auto b = std::make_shared<juce::AudioBuffer<float>> (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b->setSample (ch, i, (float) ((s + 1) * 10000 + i));
    return b;
}

/** Two stems of 8000 samples with segments [0, 2000), [2000, 2100) and [3000, 3000). */
LaneSource mixSource (double rate = mixRate, int channels = 2)
{
    LaneSource src;
    src.sampleRate = rate;
    src.bpm = 120.0;
    // At mixRate the segments are four cells long, a fifth of a cell long, and empty, which covers
    // a segment longer than a span, one shorter, and one with nothing to play.
    for (int s = 0; s < 2; ++s)
        src.stems.push_back ({ markedStem (s, 8000, channels), { { 0, 2000 }, { 2000, 2100 }, { 3000, 3000 } } });
    return src;
}

// The cells per beat keep their default, which the tests count as one: 4 bars are 16 cells, or
// 8000 samples at mixRate.
SequencerLaneState mixLane (int bars, std::vector<LaneSlot> slots, bool muted = false)
{
    SequencerLaneState lane;
    lane.numBars = bars;
    lane.muted = muted;
    lane.slots = std::move (slots);
    return lane;
}

TEST (SModeLaneMix, TheLongestUnmutedLaneSetsTheLengthAndTheLastLaneTheChannels)
{
    LaneSource cd = mixSource (44100.0);
    // Stem 0 stays stereo, so the channel count of the mix tells which lane decided it.
    cd.stems[1].audio = markedStem (1, 100, 1);
    const std::vector<SequencerLaneState> lanes { mixLane (4, { test::placedSlot (0, 1, 0) }), mixLane (8, { test::placedSlot (0, 1, 1) }),
                                                  mixLane (16, {}, true) };
    const auto mix = LaneRender::renderLaneMix (cd, lanes, {});
    ASSERT_NE (mix, nullptr);
    // 8 bars of 4 beats at 22050 samples a beat. Counting the muted 16-bar lane would double it.
    EXPECT_EQ (mix->getNumSamples(), 705600);
    EXPECT_EQ (mix->getNumChannels(), 1); // the 8-bar lane's mono stem

    // With nothing to mix the result is null, not a silent buffer, so callers have to check for
    // it.
    EXPECT_EQ (LaneRender::renderLaneMix (cd, { mixLane (4, {}, true), mixLane (8, {}, true) }, {}), nullptr);
    EXPECT_EQ (LaneRender::renderLaneMix (cd, {}, {}), nullptr);
}

TEST (SModeLaneMix, SlotsAddTheirTrimmedPartAtTheirCellAndVelocity)
{
    struct Case
    {
        const char* name;
        LaneSlot slot;
        int firstSample; // where the slot's first sample lands
        int count;       // samples copied; the rest of the lane stays silent
        float firstValue, gain;
    };
    auto velocityHalf = test::placedSlot (1, 1);
    velocityHalf.velocity = 0.5f;
    auto equalTrims = test::placedSlot (0, 2);
    // Trims are fractions of the segment: 0.5 of 2000 starts at sample 1000, which reads 11000,
    // and equal trims still keep one sample.
    equalTrims.trimStart = equalTrims.trimEnd = 0.5f;
    auto trimmed = test::placedSlot (0, 4);
    // 0.25 to 0.5 of 2000 samples is [500, 1000), so 500 samples from value 10500 are copied
    // although the span has room for 2000.
    trimmed.trimStart = 0.25f;
    trimmed.trimEnd = 0.5f;
    // The shorter of span and trimmed segment sets the count. A slot that overhangs the lane is
    // dropped whole: cell 15 with span 2 would end at cell 17 of 16, so even the cell that fits
    // stays silent.
    const Case cases[] = {
        { "span shorter than the segment", test::placedSlot (2, 1), 1000, 500, 10000.0f, 1.0f },
        { "half velocity", velocityHalf, 500, 500, 10000.0f, 0.5f },
        { "segment shorter than the span", test::placedSlot (0, 2, 1, 1), 0, 100, 22000.0f, 1.0f },
        { "equal trims copy one sample", equalTrims, 0, 1, 11000.0f, 1.0f },
        { "trimmed range", trimmed, 0, 500, 10500.0f, 1.0f },
        { "past the lane's end", test::placedSlot (15, 2), 0, 0, 0.0f, 1.0f },
        { "empty segment", test::placedSlot (0, 1, 0, 2), 0, 0, 0.0f, 1.0f },
        { "missing stem", test::placedSlot (0, 1, 5), 0, 0, 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto mix = LaneRender::renderLaneMix (mixSource(), { mixLane (4, { c.slot }) }, {});
        ASSERT_NE (mix, nullptr);
        ASSERT_EQ (mix->getNumSamples(), 8000);
        // Every sample of both channels is compared, so sound outside the slot's range fails as
        // surely as a wrong value inside it.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < mix->getNumSamples(); ++i)
            {
                const bool inside = i >= c.firstSample && i < c.firstSample + c.count;
                const float expected = inside ? (c.firstValue + (float) (i - c.firstSample)) * c.gain : 0.0f;
                ASSERT_FLOAT_EQ (mix->getSample (ch, i), expected) << "sample " << i;
            }
    }
}

TEST (SModeLaneMix, OverlappingLanesAddAndMutedOnesAndClearedStemsAddNothing)
{
    auto src = mixSource();
    const std::vector<SequencerLaneState> lanes { mixLane (1, { test::placedSlot (0, 1, 0) }), mixLane (1, { test::placedSlot (0, 1, 1) }),
                                                  mixLane (1, { test::placedSlot (0, 1, 1) }, true) };
    auto mix = LaneRender::renderLaneMix (src, lanes, {});
    ASSERT_NE (mix, nullptr);
    // Mixing in the muted lane as well would give 50030 instead of 30020.
    EXPECT_FLOAT_EQ (mix->getSample (1, 10), 10010.0f + 20010.0f);

    auto silent = std::make_shared<juce::AudioBuffer<float>> (2, 8000);
    silent->clear();
    // The lanes still place stem 1, but its audio is now all zeros, so just stem 0 is left in the
    // sum.
    src.stems[1].audio = silent;
    mix = LaneRender::renderLaneMix (src, lanes, {});
    EXPECT_FLOAT_EQ (mix->getSample (0, 10), 10010.0f);
}

TEST (SModeLaneMix, ProgressCountsEverySlotOfTheUnmutedLanes)
{
    LaneSlot empty;
    const std::vector<SequencerLaneState> lanes { mixLane (1, { test::placedSlot (0, 1), empty, test::placedSlot (3, 2) }),
                                                  mixLane (1, { test::placedSlot (1, 1) }), mixLane (1, { test::placedSlot (0, 1) }, true) };
    // The unmuted lanes hold 3 + 1 = 4 slots, so the steps are quarters, and the silent step of
    // the empty slot is the jump from 0.25 to 0.75. Counting the muted lane would turn them into
    // fifths.
    std::vector<double> steps;
    LaneRender::renderLaneMix (mixSource(), lanes, [&] (double p) { steps.push_back (p); });
    // The empty slot is counted but reports nothing; the slot past the end still reports.
    EXPECT_EQ (steps, (std::vector<double> { 0.25, 0.75, 1.0 }));
}

class SModeLaneMixPage : public test::SModePageFixture
{
};

/** The stem's samples from `from`, times gain, added into expected at `at` for n samples. */
void addStem (juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& stem, int from, int at, int n, float gain)
{
    // Adds to what is there, so overlapping slots build up as in the mix. The stem needs at least
    // as many channels as expected, and both ranges must lie inside their buffers.
    for (int ch = 0; ch < expected.getNumChannels(); ++ch)
        expected.addFrom (ch, at, stem, ch, from, n, gain);
}

TEST_F (SModeLaneMixPage, TheDragAreaRendersNothingWithoutLanesOrStems)
{
    auto& area = page->getDragArea();
    ASSERT_TRUE (area.onCanRender && area.onRenderStarting && area.onRenderPattern);
    EXPECT_FALSE (area.onCanRender());
    double rate = -1.0;
    // onRenderStarting goes before each onRenderPattern in this test, because the page's stems and
    // lanes change between the renders.
    area.onRenderStarting();
    EXPECT_EQ (area.onRenderPattern (rate, {}), nullptr);
    EXPECT_DOUBLE_EQ (rate, -1.0); // no service: the rate stays

    loadStems();
    page->getLane (0)->shuffle();
    page->getLane (0)->toggleMute(); // a muted lane can be rendered, into nothing
    EXPECT_TRUE (area.onCanRender());
    area.onRenderStarting();
    EXPECT_EQ (area.onRenderPattern (rate, {}), nullptr);
    page->removeLaneAt (0); // the lane the stems bring
    EXPECT_FALSE (area.onCanRender());
    area.onRenderStarting();
    EXPECT_EQ (area.onRenderPattern (rate, {}), nullptr);
    // The rate is filled in once stems are loaded, even though the renders return null, so a valid
    // rate does not mean that there is a mix.
    EXPECT_DOUBLE_EQ (rate, 22050.0);
    waitForColours();
}

TEST_F (SModeLaneMixPage, ThePressedDragAreaWritesTheMixOfTheLanesAsTheyWereAndDragsItOut)
{
    test::DragRecorder recorder;
    loadStems();
    page->applyBpm (120.0); // a beat is 11025 samples at 22050 Hz
    auto& m = service.model;
    // Each segment is exactly one beat at 120 BPM, so a slot of span 1 plays it whole.
    m.addSegment (0, 0, 11025);
    m.addSegment (1, 22050, 33075);
    page->addLane();
    page->addLane();
    auto half = test::placedSlot (1, 1, 1, 0);
    half.velocity = 0.5f;
    const SequencerLaneState lanes[] = {
        mixLane (2, { test::placedSlot (1, 1, 0, 0) }),
        mixLane (2, { half, test::placedSlot (5, 2, 0, 0) }), // adds over the first lane; a segment shorter than its span
        mixLane (4, { test::placedSlot (12, 1, 1, 0) }, true), // muted: neither sound nor length
    };
    // Passing the states through toVar and fromVar sets bars, mute and exact slots on the page's
    // own lanes, with no random shuffle involved.
    for (int i = 0; i < 3; ++i)
        page->getLane (i)->fromVar (lanes[i].toVar());

    auto& area = page->getDragArea();
    ASSERT_FALSE (area.getBounds().isEmpty());
    // The press starts the render and the later mouseDrag hands out the finished file, so the
    // Ready state has to be reached between the two.
    area.mouseDown (test::makeMouseEvent (area, { 10, 10 }, { 10, 10 }));
    // Edits after the press change nothing in the file being written.
    page->getLane (0)->clear();
    // Each edit would show in the file if it got through: the cleared lane would lose its vocals,
    // the unmuted one would add bass at cell 12 and stretch the mix to 4 bars, and 60 BPM would
    // make a beat 22050 samples.
    page->getLane (2)->toggleMute();
    page->applyBpm (60.0);
    ASSERT_TRUE (test::pumpUntil ([&area] { return area.getState() == WaveDragArea::State::Ready; }, 10000));
    area.mouseDrag (test::makeMouseEvent (area, { 30, 10 }, { 10, 10 }, juce::ModifierKeys::leftButtonModifier, true));
    ASSERT_EQ (recorder.drags, juce::StringArray (area.getPreparedFilePath()));

    juce::AudioBuffer<float> written;
    double rate = 0.0;
    ASSERT_TRUE (test::readAudioFile (juce::File (recorder.drags[0]), written, rate));
    EXPECT_DOUBLE_EQ (rate, 22050.0);
    ASSERT_EQ (written.getNumChannels(), 2);
    ASSERT_EQ (written.getNumSamples(), 8 * 11025);

    juce::AudioBuffer<float> expected (2, 8 * 11025);
    expected.clear();
    const auto& vocals = *m.stems[0].audio;
    const auto& bass = *m.stems[1].audio;
    // Vocals and half-volume bass meet on beat 1. Beat 5 gets one beat of vocals, and the second
    // beat of that slot's span stays silent.
    addStem (expected, vocals, 0, 11025, 11025, 1.0f);
    addStem (expected, bass, 22050, 11025, 11025, 0.5f);
    addStem (expected, vocals, 0, 5 * 11025, 11025, 1.0f);
    // The tolerance leaves room for the rounding of samples stored in a file.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_NEAR (written.getSample (ch, i), expected.getSample (ch, i), 1.0e-4f) << "channel " << ch << " sample " << i;
    waitForColours();
}

} // namespace
} // namespace tx5
