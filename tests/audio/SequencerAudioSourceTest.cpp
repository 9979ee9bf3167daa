/*
 * Checks the step sequencer at sample precision: where triggers fall in the loop, how voices mix,
 * and how rolls are spread within a step. Patterns use samples of constant value, so an output
 * sample directly shows the gain, pan, fade or number of overlapping voices. The fixture prepares
 * the source at 44100 Hz; a test then sets a pattern, starts playback and pulls blocks by hand on
 * its own thread. Roll generation is tested separately through a table of cases, and the last test
 * edits patterns while a second thread renders.
 */
#include "audio/SequencerAudioSource.h"

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace tx5
{
namespace
{

// Length is in samples and the result is immutable and shared, so several rows and voices can
// refer to one buffer.
std::shared_ptr<const juce::AudioBuffer<float>> makeConstantSample (int length, float value = 1.0f, int channels = 1)
{
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, length);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer->getWritePointer (c), value, length);
    return buffer;
}

// Step indices must lie below totalSteps, as they index the vector directly. The default sample is
// created anew for each call that omits it.
SequencerRow makeRow (std::vector<int> onSteps, int totalSteps = 16,
                      std::shared_ptr<const juce::AudioBuffer<float>> sample = makeConstantSample (2000))
{
    SequencerRow row;
    row.steps.assign ((size_t) totalSteps, false);
    for (int s : onSteps)
        row.steps[(size_t) s] = true;
    row.stepData.assign ((size_t) totalSteps, StepData());
    row.sample = std::move (sample);
    return row;
}

// Keeps the schedule's own order, so comparisons also check that triggers are sorted by position.
std::vector<int> triggerPositions (const SequencerAudioSource& source)
{
    std::vector<int> positions;
    for (const auto& t : source.getSchedule())
        positions.push_back (t.position);
    return positions;
}

/** Runs blocks of the given size and returns the first output channel. */
std::vector<float> renderMono (SequencerAudioSource& source, int totalSamples, int blockSize = 512, int channels = 1)
{
    // One buffer is reused without being cleared here, so silence in the output means that the
    // source itself wrote it.
    juce::AudioBuffer<float> buffer (channels, blockSize);
    std::vector<float> out;
    for (int done = 0; done < totalSamples; done += blockSize)
    {
        // The last block may be shorter: 16636 samples are 32 blocks of 512 and one of 252.
        const int n = std::min (blockSize, totalSamples - done);
        juce::AudioSourceChannelInfo info (&buffer, 0, n);
        source.getNextAudioBlock (info);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    }
    return out;
}

// Returns -1 when everything from the given index on is silent.
int firstNonZero (const std::vector<float>& samples, int from = 0)
{
    for (int i = from; i < (int) samples.size(); ++i)
        if (samples[(size_t) i] != 0.0f)
            return i;
    return -1;
}

class SequencerAudioSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The switch is global. It is off here so that voices start at full level and exact values
        // can be compared, and TearDown turns it on again for other tests.
        microFadeEnabled = false;
        source.prepareToPlay (512, 44100.0);
    }
    void TearDown() override { microFadeEnabled = true; }

    SequencerAudioSource source;
};

TEST_F (SequencerAudioSourceTest, OneBarAt120BpmIs88200SamplesOf5512PerStep)
{
    source.setPattern ({ makeRow ({ 0, 1, 2 }) }, {});
    // A beat at 120 BPM is 22050 samples, a bar of four 88200. A sixteenth of that is 5512.5, cut
    // to 5512.
    EXPECT_EQ (source.getLoopLengthSamples(), 88200);
    EXPECT_EQ (source.getSamplesPerStep(), 5512);
    // Positions are multiples of the truncated step, so step 2 falls on 11024 and not on 11025.
    EXPECT_EQ (triggerPositions (source), (std::vector<int> { 0, 5512, 11024 }));
}

TEST_F (SequencerAudioSourceTest, SwingDelaysOddStepsOnly)
{
    SequencerTiming timing;
    timing.swing = 50.0;
    source.setPattern ({ makeRow ({ 0, 1, 2, 3 }) }, timing);
    // A swing of 50 moves steps 1 and 3 back by 1378 samples, a quarter of a step, while steps 0
    // and 2 stay on the grid.
    EXPECT_EQ (triggerPositions (source), (std::vector<int> { 0, 5512 + 1378, 11024, 16536 + 1378 }));
}

TEST_F (SequencerAudioSourceTest, RollsAddOneTriggerPerHit)
{
    auto row = makeRow ({ 0, 4, 8 });
    row.stepData[0].rollStyle = 1;
    row.stepData[0].rollCount = 4;
    row.stepData[4].rollStyle = 3;
    row.stepData[4].rollCount = 2;
    row.stepData[8].rollStyle = 0; // a count without a style is one hit
    row.stepData[8].rollCount = 4;
    source.setPattern ({ row }, {});

    // Style 1 splits a step evenly, 5512 / 4 = 1378 samples apart. Style 3 with two hits puts the
    // second 0.08 of a step later, 440.96 cut to 440. Steps 4 and 8 begin at 22048 and 44096.
    EXPECT_EQ (triggerPositions (source),
               (std::vector<int> { 0, 1378, 2756, 4134, 22048, 22048 + 440, 44096 }));
}

TEST_F (SequencerAudioSourceTest, TempoIsClampedTo20Through400)
{
    source.setTempo (10.0);
    EXPECT_DOUBLE_EQ (source.getTempo(), 20.0);
    source.setTempo (1000.0);
    EXPECT_DOUBLE_EQ (source.getTempo(), 400.0);
}

TEST_F (SequencerAudioSourceTest, NoStepsGiveAnEmptyScheduleAndSilence)
{
    SequencerTiming timing;
    // Zero bars leave no steps at all. Rendering must cope with a loop length of 0 even though
    // playback has been started.
    timing.bars = 0;
    source.setPattern ({ makeRow ({ 0 }) }, timing);
    source.start();
    EXPECT_EQ (source.getLoopLengthSamples(), 0);
    const auto out = renderMono (source, 2048);
    EXPECT_EQ (firstNonZero (out), -1);
}

TEST_F (SequencerAudioSourceTest, VoicesStartAtTheirExactSampleInsideTheBlock)
{
    // The sample is far longer than the gap between the two hits, so they overlap and 0.5 becomes
    // 1.0 exactly where the second voice enters.
    auto row = makeRow ({ 0 }, 16, makeConstantSample (4000, 0.5f));
    row.stepData[0].rollStyle = 3;
    row.stepData[0].rollCount = 2;
    source.setPattern ({ row }, {});
    source.start();

    const auto out = renderMono (source, 1024);
    EXPECT_EQ (firstNonZero (out), 0);
    EXPECT_FLOAT_EQ (out[439], 0.5f);
    EXPECT_FLOAT_EQ (out[440], 1.0f); // the second hit joins 440 samples later, within the first block
}

TEST_F (SequencerAudioSourceTest, MutedRowsNeverSoundAndSoloLeavesOnlySoloedRows)
{
    // The levels differ so that one output value tells which rows sound: 0.25, 0.5, or 0.75 for
    // both.
    auto quiet = makeRow ({ 0 }, 16, makeConstantSample (100, 0.25f));
    auto loud = makeRow ({ 0 }, 16, makeConstantSample (100, 0.5f));

    quiet.muted = true;
    source.setPattern ({ quiet, loud }, {});
    source.start();
    EXPECT_FLOAT_EQ (renderMono (source, 16)[5], 0.5f);

    quiet.muted = false;
    quiet.soloed = true;
    source.setPattern ({ quiet, loud }, {});
    // Only 16 of the 100 samples had been played, so the first round's voice was still sounding.
    // Starting again must drop it, or its 0.5 would be added to the result.
    source.start();
    EXPECT_FLOAT_EQ (renderMono (source, 16)[5], 0.25f);
}

TEST_F (SequencerAudioSourceTest, TheThirtyThirdTriggerTakesVoiceZero)
{
    std::vector<SequencerRow> rows;
    // All rows trigger at position 0, one more than there are voices, and the 5000-sample buffers
    // outlast the rendered block, so no voice becomes free by itself.
    for (int r = 0; r < 33; ++r)
        rows.push_back (makeRow ({ 0 }, 16, makeConstantSample (5000)));
    source.setPattern (rows, {});
    source.start();
    renderMono (source, 512);

    // Row 32, the thirty-third, replaced row 0 in the first voice; voice 1 still plays row 1.
    EXPECT_EQ (source.getVoice (0).row, 32);
    EXPECT_EQ (source.getVoice (1).row, 1);
    for (int v = 0; v < SequencerAudioSource::numVoices; ++v)
        EXPECT_TRUE (source.getVoice (v).active);
}

TEST_F (SequencerAudioSourceTest, SamplesOfAnotherRateAreResampled)
{
    auto row = makeRow ({ 0 }, 16, makeConstantSample (5000));
    row.sampleRate = 48000.0;
    source.setPattern ({ row }, {});
    source.start();
    renderMono (source, 64);
    // The voice advances about 1.0884 source samples per output sample, so after 64 output samples
    // it stands near 69.66 in the source.
    EXPECT_DOUBLE_EQ (source.getVoice (0).increment, 48000.0 / 44100.0);
    EXPECT_NEAR (source.getVoice (0).position, 64 * 48000.0 / 44100.0, 1e-6);
}

TEST_F (SequencerAudioSourceTest, StereoOutputUsesEqualPowerPanAndRowVolume)
{
    auto row = makeRow ({ 0 }, 16, makeConstantSample (1000));
    row.pan = 1.0f;
    row.volume = 0.5f;
    source.setPattern ({ row }, {});
    source.start();

    // Rendered directly, since renderMono returns only the first channel.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::AudioSourceChannelInfo info (&buffer, 0, 64);
    source.getNextAudioBlock (info);
    // At full right the left gain is zero up to rounding, and the right channel carries the mono
    // sample at the row volume of 0.5.
    EXPECT_NEAR (buffer.getSample (0, 10), 0.0f, 1e-6f);
    EXPECT_NEAR (buffer.getSample (1, 10), 0.5f, 1e-6f);
}

TEST_F (SequencerAudioSourceTest, MicroFadeRampsTheFirstAndLast88Samples)
{
    microFadeEnabled = true;
    source.setPattern ({ makeRow ({ 0 }, 16, makeConstantSample (1000)) }, {});
    source.start();
    const auto out = renderMono (source, 1024);

    EXPECT_FLOAT_EQ (out[0], 0.0f);
    // The ramp rises by 1/88 per sample: 44/88 is 0.5, and sample 88 is the first at full level.
    EXPECT_NEAR (out[44], 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ (out[88], 1.0f);
    EXPECT_FLOAT_EQ (out[500], 1.0f);
    // The closing ramp counts what is left of the sample: 1000 - 956 = 44, again out of 88.
    EXPECT_NEAR (out[956], 44.0f / 88.0f, 1e-6f);
    EXPECT_EQ (out[999], 0.0f); // the voice ends one sample before the sample's end
}

TEST_F (SequencerAudioSourceTest, SamplesShorterThan177PlayWithoutRamps)
{
    microFadeEnabled = true;
    // Two ramps of 88 samples fill 176 completely, so a sample of this length still plays flat.
    source.setPattern ({ makeRow ({ 0 }, 16, makeConstantSample (176)) }, {});
    source.start();
    const auto out = renderMono (source, 256);
    EXPECT_FLOAT_EQ (out[0], 1.0f);
    // Index 174 is the last one heard, because a voice ends one sample before its buffer does.
    EXPECT_FLOAT_EQ (out[174], 1.0f);
}

TEST_F (SequencerAudioSourceTest, CurrentStepFollowsThePlayhead)
{
    source.setPattern ({ makeRow ({ 0 }) }, {});
    source.start();
    // Rendering 16636 samples goes 100 samples into step 3, which begins at 16536. The phase
    // refers to the last sample played, hence 99 and not 100.
    renderMono (source, 5512 * 3 + 100);
    EXPECT_EQ (source.getCurrentStep(), 3);
    EXPECT_NEAR (source.getCurrentStepPhase(), 99.0f / 5512.0f, 1e-4f);
    source.stop();
    EXPECT_FALSE (source.isPlaying());
}

TEST_F (SequencerAudioSourceTest, AnEditWhilePlayingNeitherRepeatsNorSkipsHits)
{
    // Hits on every step; count voices started over one loop while the pattern is re-sent every block.
    std::vector<int> all;
    for (int s = 0; s < 16; ++s)
        all.push_back (s);
    // Hits of 50 samples leave long silences within steps of 5512, so each voice shows up as one
    // rise from zero.
    const auto row = makeRow (all, 16, makeConstantSample (50));
    source.setPattern ({ row }, {});
    source.start();

    juce::AudioBuffer<float> buffer (1, 512);
    int onsets = 0;
    float previous = 0.0f;
    // One loop is 88200 samples: 172 full blocks and a last one of 136, so the next loop's first
    // hit isn't counted.
    for (int done = 0; done < 88200; done += 512)
    {
        // Sending the same pattern before each block must keep the playhead and the place in the
        // schedule. A reset would repeat hits, a jump ahead would lose them.
        source.setPattern ({ row }, {});
        const int n = std::min (512, 88200 - done);
        juce::AudioSourceChannelInfo info (&buffer, 0, n);
        source.getNextAudioBlock (info);
        for (int i = 0; i < n; ++i)
        {
            const float value = buffer.getSample (0, i);
            if (value != 0.0f && previous == 0.0f)
                ++onsets;
            // Carried across blocks, so a hit that spans a block boundary counts once.
            previous = value;
        }
    }
    EXPECT_EQ (onsets, 16);
}

TEST_F (SequencerAudioSourceTest, StopSilencesAtOnceAndStartBeginsAtTheLoopStart)
{
    // The sample is still far from its end after 1024 samples, so the silence that follows comes
    // from stop() alone.
    source.setPattern ({ makeRow ({ 0 }, 16, makeConstantSample (20000)) }, {});
    source.start();
    renderMono (source, 1024);
    source.stop();
    EXPECT_EQ (firstNonZero (renderMono (source, 512)), -1);

    source.start();
    const auto out = renderMono (source, 512);
    // Sound at index 0 shows that playback begins again at the loop start and triggers step 0 at
    // once, instead of resuming at sample 1024.
    EXPECT_EQ (firstNonZero (out), 0);
    EXPECT_EQ (source.getCurrentStep(), 0);
}

// One row of the roll table. Offsets are fractions of a step and belong by index to the
// velocities, so both lists need the same length.
struct RollHitCase
{
    std::uint8_t style;
    int count;
    std::uint8_t shape;
    std::vector<float> offsets;
    std::vector<float> velocities;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name a case, for example "1x4
// shape 2". The casts keep the 8-bit fields from being printed as characters.
void PrintTo (const RollHitCase& c, std::ostream* os)
{
    *os << int (c.style) << "x" << c.count << " shape " << int (c.shape);
}

class RollHitsTest : public ::testing::TestWithParam<RollHitCase>
{
};

TEST_P (RollHitsTest, GivesTheOffsetsAndVelocitiesOfTheStyleAndShape)
{
    const auto& c = GetParam();
    const auto hits = generateRollHits (c.style, c.count, 1.0f, c.shape, 1.0f);
    // An ASSERT, because the loop indexes the expected lists by the number of hits returned.
    ASSERT_EQ (hits.size(), c.offsets.size());
    for (size_t i = 0; i < hits.size(); ++i)
    {
        EXPECT_NEAR (hits[i].first, c.offsets[i], 1e-5f) << "hit " << i;
        EXPECT_NEAR (hits[i].second, c.velocities[i], 1e-5f) << "hit " << i;
    }
}

// Shape 1 falls from 1.0 in steps of 0.2, shape 2 rises the same way, and shape 3 stresses the
// first hit. Style 2 delays every second hit, and style 4 with four hits follows i * i / 32,
// giving 0, 0.03125, 0.125 and 0.28125. A count of 0 or 1, or style 0, gives one hit at the step's
// start.
INSTANTIATE_TEST_SUITE_P (
    Styles, RollHitsTest,
    ::testing::Values (RollHitCase { 0, 4, 0, { 0.0f }, { 1.0f } },
                       RollHitCase { 1, 1, 0, { 0.0f }, { 1.0f } },
                       RollHitCase { 1, 0, 1, { 0.0f }, { 1.0f } },
                       RollHitCase { 1, 4, 1, { 0.0f, 0.25f, 0.5f, 0.75f }, { 1.0f, 0.8f, 0.6f, 0.4f } },
                       RollHitCase { 1, 4, 2, { 0.0f, 0.25f, 0.5f, 0.75f }, { 0.4f, 0.6f, 0.8f, 1.0f } },
                       RollHitCase { 1, 4, 3, { 0.0f, 0.25f, 0.5f, 0.75f }, { 1.0f, 0.7f, 0.7f, 0.7f } },
                       RollHitCase { 2, 2, 0, { 0.0f, 0.67f }, { 1.0f, 1.0f } },
                       RollHitCase { 2, 4, 0, { 0.0f, 0.25f + 0.0425f, 0.5f, 0.75f + 0.0425f }, { 1, 1, 1, 1 } },
                       RollHitCase { 3, 2, 0, { 0.0f, 0.08f }, { 1.0f, 1.0f } },
                       RollHitCase { 3, 4, 0, { 0.0f, 0.1f, 0.15f, 0.2f }, { 1, 1, 1, 1 } },
                       RollHitCase { 4, 3, 0, { 0.0f, 0.0f, 0.0f }, { 1, 1, 1 } },
                       RollHitCase { 4, 4, 0, { 0.0f, 0.03125f, 0.125f, 0.28125f }, { 1, 1, 1, 1 } },
                       RollHitCase { 5, 5, 0, { 0.0f, 0.03f, 0.07f, 0.12f, 0.18f }, { 1, 1, 1, 1, 1 } }));

TEST (RollOffsets, UnknownStylesAndCountsBelowOneGiveNothing)
{
    // The plain offsets are stricter than the hits: style 1 with count 0 is empty here, whereas
    // generateRollHits still returns one hit in the table above. Style 0 ignores the count and
    // gives one offset.
    EXPECT_TRUE (generateRollOffsets (6, 4).empty());
    EXPECT_TRUE (generateRollOffsets (1, 0).empty());
    EXPECT_EQ (generateRollOffsets (0, 7).size(), 1u);
}

TEST (RollHits, VelocitiesAreClampedButASingleHitKeepsItsVelocity)
{
    // A lone hit passes its 1.5 through untouched. In a real roll with shape 3 the stressed first
    // hit of 0.9 ends at the upper limit of 1.0.
    EXPECT_FLOAT_EQ (generateRollHits (0, 1, 1.5f, 0, 1.0f).front().second, 1.5f);
    EXPECT_FLOAT_EQ (generateRollHits (1, 2, 0.9f, 3, 1.0f).front().second, 1.0f);
}

} // namespace
} // namespace tx5

namespace tx5
{
namespace
{

TEST (SequencerAudioSourceThreads, EditsWhileTheAudioThreadPlaysNeverTouchFreedSamples)
{
    // This test runs without the fixture, so it sets the global switch itself, before the second
    // thread starts.
    microFadeEnabled = true;
    SequencerAudioSource source;
    source.prepareToPlay (256, 44100.0);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        // Renders without pause to make overlaps with the edits as frequent as possible.
        while (! stop.load())
        {
            juce::AudioSourceChannelInfo info (&buffer, 0, 256);
            source.getNextAudioBlock (info);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
            ++blocks;
        }
    });

    source.start();
    for (int edit = 0; edit < 300; ++edit)
    {
        // Every edit brings new sample buffers: the old ones must live until no voice plays them.
        std::vector<SequencerRow> rows;
        for (int r = 0; r < 6; ++r)
        {
            std::vector<int> on;
            // Odd rows start at step 1, and the stride cycles through 1 to 3: in edit 0, row 1
            // gets steps 1, 3, 5 and so on to 15. The schedule thus changes with each edit.
            for (int s = r % 2; s < 16; s += 1 + (edit + r) % 3)
                on.push_back (s);
            // Lengths run from 300 to 550 samples and odd rows are stereo, so voices end at
            // different times and both channel layouts are replaced during playback.
            rows.push_back (makeRow (on, 16, makeConstantSample (300 + 50 * r, 0.1f, 1 + r % 2)));
        }
        source.setPattern (rows, {});
        source.setRowVolume (edit % 6, 0.5f);
        // Ranges from 100 to 299 BPM, inside the limits, so the tempo really changes with nearly
        // every edit.
        source.setTempo (100.0 + edit % 200);
        // True for edits 25, 75 and so on to 275, which mixes six restarts into the run.
        if (edit % 50 == 25)
        {
            source.stop();
            source.start();
        }
        // Called while the other thread is rendering, so it may release only those buffers that no
        // voice uses any more.
        source.collectGarbage();
    }

    stop = true;
    // The thread works on the source and the atomics by reference, so it has to end before they
    // leave scope and before the results are read.
    audio.join();
    // Guards against an empty pass: without a rendered block the check for finite values would
    // prove nothing.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (finite.load());
    source.collectGarbage();
}

} // namespace
} // namespace tx5
