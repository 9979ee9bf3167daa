/*
 * Exercises BufferSource block by block through getNextAudioBlock: trimming, fades, gain, looping,
 * channel layouts, the preview buffer, the effect chain and the trace lines. Ramps whose samples
 * equal their own indices show which source samples came out, while constants show the factor
 * applied to them. Output buffers are prefilled with a marker, so skipped samples cannot pass for
 * silence. Playing loads and starts a bare source; ChainFixture also prepares it and adds a
 * filter. A source carries its position and filter state from one block to the next, so the order
 * of pulls within a test matters.
 */
#include "editor/BufferSource.h"

#include "editor/effects/AllocationCounter.h"
#include "editor/effects/EffectTestSignals.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tx5::tx4juce
{
namespace
{
// An index ramp of 100 samples or more contains this value itself. The test that looks for
// untouched samples therefore only reads indices 0 to 7.
constexpr float unwritten = 99.0f;

/** Sample i of both channels is i (the right channel negated), so an output sample names its source index. */
juce::AudioBuffer<float> indexRamp (int channels, int samples)
{
    // Whole numbers of this size are exact in float, so the tests can compare with EXPECT_EQ. The
    // negated right channel exposes swapped or duplicated sides.
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, c == 0 ? (float) i : -(float) i);
    return buffer;
}

juce::AudioBuffer<float> constant (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
    return buffer;
}

/** One block of `samples` from the source into a buffer prefilled with `unwritten`. */
juce::AudioBuffer<float> pull (BufferSource& source, int samples, int channels = 2)
{
    // Starting from the marker means that zeros in the result were really written by the source.
    auto out = constant (channels, samples, unwritten);
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, samples));
    return out;
}

/** Channel 0 of `blocks` consecutive blocks, one after the other. */
std::vector<float> pullLeft (BufferSource& source, int blocks, int blockSize)
{
    std::vector<float> left;
    for (int b = 0; b < blocks; ++b)
    {
        const auto out = pull (source, blockSize);
        left.insert (left.end(), out.getReadPointer (0), out.getReadPointer (0) + blockSize);
    }
    return left;
}

// The indices from `from` up to but not including `to`. `to` must not be below `from`, as the
// difference is cast to an unsigned size.
std::vector<float> expectedIndices (int from, int to)
{
    std::vector<float> indices ((size_t) (to - from));
    std::iota (indices.begin(), indices.end(), (float) from);
    return indices;
}

// A source that is already running when a test gets it. Trim, fades, gain and position keep their
// defaults until the test sets them, which has to happen before the first pull to affect the whole
// output.
struct Playing
{
    BufferSource source;

    explicit Playing (const juce::AudioBuffer<float>& audio, bool loop = false)
    {
        // Loading comes first because it replaces the audio and rewinds.
        source.loadAudio (audio, 44100);
        source.looping = loop;
        source.playing = true;
    }
};

TEST (BufferSource, PlaysTheTrimmedRegionThenStopsOrStartsAgain)
{
    for (const auto loop : { false, true })
    {
        SCOPED_TRACE (loop ? "looping" : "once");
        Playing playing (indexRamp (2, 1000), loop);
        // Trim values are fractions of the loaded length: 0.25 and 0.75 of 1000 samples select 250
        // up to but not including 750.
        playing.source.trimStart = 0.25f;
        playing.source.trimEnd = 0.75f;

        const auto left = pullLeft (playing.source, 5, 128); // 640 samples, the region is 500
        auto expected = expectedIndices (250, 750);
        if (loop)
        {
            // The loop continues without a gap inside a block: after the 500 region samples, 140
            // of the 640 are left, which gives 250 to 389 again.
            const auto again = expectedIndices (250, 390);
            expected.insert (expected.end(), again.begin(), again.end());
        }
        else
        {
            // Played once, the last 140 samples are zeros, including the part of the fourth block
            // that follows the end of the region.
            expected.resize (640, 0.0f);
        }
        EXPECT_EQ (left, expected);
        EXPECT_EQ (playing.source.playing.load(), loop);
    }
}

TEST (BufferSource, TheBlockWherePlaybackEndsIsSilentAfterItsLastSampleOnBothSides)
{
    Playing playing (indexRamp (2, 100));
    // The position is an index into the source, so ten samples, 90 to 99, remain for a block of
    // 32.
    playing.source.position = 90;
    const auto out = pull (playing.source, 32);
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ (out.getSample (0, i), i < 10 ? (float) (90 + i) : 0.0f) << i;
        EXPECT_EQ (out.getSample (1, i), i < 10 ? -(float) (90 + i) : 0.0f) << i;
    }
    EXPECT_FALSE (playing.source.playing.load());
    EXPECT_EQ (playing.source.position.load(), 100); // stopping does not rewind
}

TEST (BufferSource, ARegionShorterThanOneSampleStopsAtOnceOrRepeatsItsSample)
{
    // 50 × 0.5 = 25 and 50 × 0.51 = 25.5 truncate to the same index.
    for (const auto loop : { false, true })
    {
        SCOPED_TRACE (loop ? "looping" : "once");
        Playing playing (indexRamp (2, 50), loop);
        playing.source.trimStart = 0.5f;
        playing.source.trimEnd = 0.51f;
        // The region is empty, from 25 to 25. Looping must neither hang nor go silent on it, so it
        // yields sample 25 sixteen times, while a single play gives zeros and stops.
        const auto left = pullLeft (playing.source, 1, 16);
        EXPECT_EQ (left, std::vector<float> (16, loop ? 25.0f : 0.0f));
        EXPECT_EQ (playing.source.playing.load(), loop);
    }
}

TEST (BufferSource, TrimPositionsTruncateTheirProducts)
{
    // 999 × 0.3333 = 332.967 and 999 × 0.6667 = 666.033: a rounding region would start at 333 and end at 666.
    Playing playing (indexRamp (1, 999));
    playing.source.trimStart = 0.3333f;
    playing.source.trimEnd = 0.6667f;
    auto expected = expectedIndices (332, 666);
    // The region holds 334 samples, 332 to 665, and the other 66 of the 400 are silent.
    expected.resize (400, 0.0f);
    EXPECT_EQ (pullLeft (playing.source, 1, 400), expected);
}

// One fade setting with the factors it should produce. fadeIn is the fraction of the region at
// which the rise ends, fadeOut the fraction at which the fall begins, so 0 and 1 respectively mean
// no fade.
struct FadeCase
{
    const char* name;
    float fadeIn;
    float fadeOut;
    std::vector<std::pair<int, float>> expected; // region position, factor
};

TEST (BufferSource, FadesShapeThePlayRegion)
{
    // With a region of 1000 samples, a fade-out of 0.9 begins at 900 and has 100 samples left. The
    // factor is the remaining distance over that length: (1000 - 901) / 100 = 0.99 and (1000 -
    // 999) / 100 = 0.01, so it never reaches 0. The rise does start at 0, as position 0 divided by
    // the fade length. A fade-in of 0.0015 covers 1.5 samples, truncated to one, so only sample 0
    // is shaped.
    const std::vector<FadeCase> cases {
        { "fade-in of 0.1 rises from 0 over 100 samples", 0.1f, 1.0f,
          { { 0, 0.0f }, { 1, 0.01f }, { 50, 0.5f }, { 99, 0.99f }, { 100, 1.0f }, { 999, 1.0f } } },
        { "fade-in of 0.001 is none", 0.001f, 1.0f, { { 0, 1.0f }, { 1, 1.0f } } },
        { "fade-in just above 0.001 silences the first sample", 0.0015f, 1.0f, { { 0, 0.0f }, { 1, 1.0f } } },
        { "fade-out of 0.9 falls from sample 901 and stops short of 0", 0.0f, 0.9f,
          { { 900, 1.0f }, { 901, 0.99f }, { 950, 0.5f }, { 999, 0.01f } } },
        { "fade-out of 0.999 is none", 0.0f, 0.999f, { { 998, 1.0f }, { 999, 1.0f } } },
        { "a fade-out of 0.99 shapes the last ten samples", 0.0f, 0.99f, { { 990, 1.0f }, { 995, 0.5f }, { 999, 0.1f } } },
        { "both fades multiply", 0.5f, 0.5f, { { 250, 0.5f }, { 750, 0.5f } } },
    };

    for (const auto& fade : cases)
    {
        SCOPED_TRACE (fade.name);
        // A source of constant 1 makes each output sample equal to the fade factor at its
        // position.
        Playing playing (constant (2, 1000, 1.0f));
        playing.source.fadeIn = fade.fadeIn;
        playing.source.fadeOut = fade.fadeOut;
        const auto left = pullLeft (playing.source, 1, 1000);
        for (const auto& [at, factor] : fade.expected)
            EXPECT_NEAR (left[(size_t) at], factor, 1.0e-5f) << "at " << at;
    }
}

TEST (BufferSource, FadesAreFractionsOfTheTrimmedRegionAndFollowTheGain)
{
    Playing playing (constant (2, 1000, 1.0f));
    playing.source.trimStart = 0.5f;
    playing.source.fadeIn = 0.1f;
    playing.source.gain = 0.5f;
    const auto left = pullLeft (playing.source, 1, 500);
    // The trimmed region is 500 samples long, so a fade-in of 0.1 takes 50. Sample 25 is halfway
    // up, and 0.5 × 0.5 = 0.25. Measured against the whole file, the fade would take 100 samples
    // and give 0.125 here.
    EXPECT_NEAR (left[25], 0.25f, 1.0e-6f); // 25 of the region's 50 fade-in samples, at half gain
    EXPECT_FLOAT_EQ (left[50], 0.5f);
}

TEST (BufferSource, AMonoSourcePlaysOnBothSidesAndAOneChannelOutputGetsTheLeft)
{
    Playing mono (indexRamp (1, 64));
    const auto both = pull (mono.source, 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (both.getSample (0, i), (float) i);
        EXPECT_EQ (both.getSample (1, i), (float) i);
    }

    Playing stereo (indexRamp (2, 64));
    const auto single = pull (stereo.source, 8, 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (single.getSample (0, i), (float) i);
}

TEST (BufferSource, WritesFromTheBlocksStartSampleOnly)
{
    Playing playing (indexRamp (2, 64));
    auto out = constant (2, 16, unwritten);
    // Start 4 and length 8 cover output samples 4 to 11. They receive source indices 0 to 7, so
    // the offset applies to the output alone and the marker must survive on both sides.
    playing.source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 4, 8));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (out.getSample (0, i), i >= 4 && i < 12 ? (float) (i - 4) : unwritten) << i;
}

TEST (BufferSource, StoppedOrWithoutAudioTheBlockIsSilent)
{
    test::TraceCapture capture;
    {
        BufferSource stopped;
        stopped.loadAudio (indexRamp (2, 64), 44100);
        auto out = pull (stopped, 16);
        EXPECT_EQ (out.getMagnitude (0, 16), 0.0f);
        // Clearing sets the JUCE buffer's flag that says it holds only zeros, and taking a write
        // pointer resets it. The second pull has to reset the flag even though the samples stay
        // zero.
        out.clear();
        stopped.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 16));
        EXPECT_FALSE (out.hasBeenCleared()); // written, if only with zeros
    }
    BufferSource empty;
    empty.playing = true;
    for (int block = 0; block < 3; ++block)
        EXPECT_EQ (pull (empty, 16).getMagnitude (0, 16), 0.0f);
    // Missing audio silences the block but does not stop playback.
    EXPECT_TRUE (empty.playing.load());

    EXPECT_EQ (capture.count ("BufferSource: No audio data loaded!"), 0); // not written by the audio side
    empty.writeAudioThreadLines();
    // One line is held back for each of the three blocks and written out by the call above.
    EXPECT_EQ (capture.lines(), std::vector<std::string> (3, "BufferSource: No audio data loaded!"));
}

// Channels beyond the second are dropped, and a buffer without channels becomes one channel of
// zero samples. Loading resets position and preview, while preview mode, gain and trim survive it.
TEST (BufferSource, LoadingKeepsOneOrTwoChannelsRewindsAndEmptiesThePreview)
{
    struct LoadCase
    {
        int channels;
        bool cleared;
        int expectedChannels;
    };
    for (const auto& load : { LoadCase { 1, false, 1 }, LoadCase { 2, false, 2 }, LoadCase { 4, false, 2 },
                              LoadCase { 2, true, 2 }, LoadCase { 0, false, 1 } })
    {
        SCOPED_TRACE (std::to_string (load.channels) + (load.cleared ? " cleared" : ""));
        BufferSource source;
        source.previewMode = true;
        source.gain = 0.5f;
        source.trimStart = 0.2f;
        source.setPreviewBuffer (constant (2, 10, 0.5f));
        // A position other than 0 makes the rewind visible.
        source.position = 7;

        auto audio = load.channels > 0 ? indexRamp (load.channels, 10) : juce::AudioBuffer<float>();
        // A buffer flagged as cleared must still give two channels of real length and zeros,
        // rather than being taken for empty.
        if (load.cleared)
            audio.clear();
        source.loadAudio (audio, 48000);

        const auto& loaded = source.getBuffer();
        ASSERT_EQ (loaded.getNumChannels(), load.expectedChannels);
        EXPECT_EQ (loaded.getNumSamples(), audio.getNumSamples());
        for (int c = 0; c < loaded.getNumChannels() && load.channels > 0; ++c)
            for (int i = 0; i < loaded.getNumSamples(); ++i)
                EXPECT_EQ (loaded.getSample (c, i), load.cleared ? 0.0f : audio.getSample (c, i));
        EXPECT_EQ (source.sampleRate.load(), 48000.0);
        EXPECT_EQ (source.position.load(), 0);
        EXPECT_EQ (source.getPreviewBuffer().getNumChannels(), 0);
        EXPECT_EQ (source.getPreviewBuffer().getNumSamples(), 0);
        EXPECT_TRUE (source.previewMode.load());
        EXPECT_EQ (source.gain.load(), 0.5f);
        EXPECT_EQ (source.trimStart.load(), 0.2f);
    }

    BufferSource mono;
    mono.loadMonoAudio ({ 0.1f, -0.2f, 0.3f }, 22050);
    // Unlike a one-channel buffer given to loadAudio, which stays at one channel, this path stores
    // the samples twice.
    ASSERT_EQ (mono.getBuffer().getNumChannels(), 2);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::vector<float> (mono.getBuffer().getReadPointer (c), mono.getBuffer().getReadPointer (c) + 3),
                   (std::vector<float> { 0.1f, -0.2f, 0.3f }));
    EXPECT_EQ (mono.sampleRate.load(), 22050.0);
}

TEST (BufferSource, TheChainRunsAtTheLoadedAudiosRateWhateverTheOutletsRate)
{
    BufferSource source;
    // Adopts whatever chain is waiting, as the audio side would, and reports its rate. 0 stands
    // for no chain, so a missing one fails the comparison instead of crashing.
    const auto realtimeRate = [&source]
    {
        auto* chain = source.effects.adoptRealtimeChain();
        return chain != nullptr ? chain->getSpec().sampleRate : 0.0;
    };
    source.loadAudio (test::makeNoise (2, 1000, 0.5f), 44100);
    source.position = 300;
    // A resampler whose ratio does not fit the file yet passes the device's rate on.
    source.prepareToPlay (256, 96000.0);
    EXPECT_EQ (source.position.load(), 0);
    EXPECT_EQ (source.sampleRate.load(), 44100.0);
    EXPECT_EQ (realtimeRate(), 44100.0);
    EXPECT_EQ (source.effects.makeRenderCopy()->getSpec().sampleRate, 44100.0);

    // A file of another rate prepares both again.
    source.loadMonoAudio (std::vector<float> (500, 0.1f), 22050);
    EXPECT_EQ (realtimeRate(), 22050.0);
    EXPECT_EQ (source.effects.makeRenderCopy()->getSpec().sampleRate, 22050.0);
    // 2 × 256 + 32 = 544. The block size given to prepareToPlay earlier still counts after a load
    // that prepares the chain again.
    EXPECT_EQ (source.effects.adoptRealtimeChain()->getSpec().maximumBlockSize, 2u * 256u + 32u);

    // Without any outlet the renders still run at the audio's rate.
    BufferSource unplugged;
    unplugged.loadAudio (test::makeNoise (1, 1000, 0.5f), 96000);
    EXPECT_EQ (unplugged.effects.adoptRealtimeChain(), nullptr);
    EXPECT_EQ (unplugged.effects.makeRenderCopy()->getSpec().sampleRate, 96000.0);
}

/** A source playing noise through a prepared chain that holds an enabled high-pass filter. */
struct ChainFixture : ::testing::Test
{
    static constexpr int block = 256;
    BufferSource source;
    juce::AudioBuffer<float> noise = test::makeNoise (2, 8192, 0.5f);

    void SetUp() override
    {
        // The real-time chain needs an outlet: without prepareToPlay there would be none to adopt.
        source.prepareToPlay (block, 44100.0);
        source.loadAudio (noise, 44100);
        source.looping = true;
        source.playing = true;
        source.effects.addEffect ("hp", "highpass_filter");
        source.effects.setEffectParameter ("hp", "cutoff", 8000.0f);
        source.effects.setEffectEnabled ("hp", true);
    }

    /** The same filter, fed the same input block by block. */
    static std::unique_ptr<DynamicEffectsProcessor> referenceChain()
    {
        auto chain = std::make_unique<DynamicEffectsProcessor>();
        // Prepared for 8192 samples, so that the 3000-sample call fits in a single run here.
        chain->prepare (test::effectSpec (44100.0, 8192));
        chain->addEffect ("hp", "highpass_filter");
        chain->setEffectParameter ("hp", "cutoff", 8000.0f);
        chain->setEffectEnabled ("hp", true);
        return chain;
    }
};

TEST_F (ChainFixture, BeforeAPreviewTheChainRunsOverTheBlockAfterGainAndFades)
{
    source.gain = 0.5f;
    source.fadeIn = 0.05f;
    // The reference keeps its filter state across the lengths below and must be fed every block in
    // the same order as the source. The total of 3612 samples stays below 8192, so the source
    // never wraps and start + i remains a valid index.
    auto reference = referenceChain();
    // 3000 samples in one call is more than the chain was prepared for: it still runs over all of them.
    for (const auto length : { block, block, 3000, 100 })
    {
        const auto start = source.position.load();
        auto out = pull (source, length);

        juce::AudioBuffer<float> expected (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
            {
                const auto at = start + i;
                // 8192 × 0.05 = 409.6. The end is truncated for the comparison but not for the
                // division: sample 408 gets 408 / 409.6 and sample 409 already 1. The fade
                // therefore ends inside the second block.
                const auto fadeEnd = 8192.0f * 0.05f;
                const auto fade = at < (int) fadeEnd ? (float) at / fadeEnd : 1.0f;
                expected.setSample (c, i, 0.5f * noise.getSample (c, at) * fade);
            }
        reference->processRealtime (expected);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (out.getSample (c, i), expected.getSample (c, i), 1.0e-6f) << c << " " << i;
    }
}

TEST_F (ChainFixture, APreviewWithSamplesPlaysInsteadAndTheChainRests)
{
    source.previewMode = true;
    auto filtered = pull (source, block); // preview mode with an empty preview: the chain still runs
    // The cutoff of 8000 Hz takes away much of the noise's energy, so a clearly lower level shows
    // that the filter ran.
    EXPECT_LT (filtered.getRMSLevel (0, 0, block), noise.getRMSLevel (0, 0, block) * 0.9f);

    source.setPreviewBuffer (constant (2, 1000, 0.25f));
    source.position = 0;
    auto out = pull (source, block);
    // An exact 0.25 proves that the chain was skipped, since a high-pass would pull a constant
    // towards 0.
    for (int i = 0; i < block; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.25f);

    source.loadAudio (constant (2, 1000, 0.25f), 44100); // empties the preview: the chain is back
    EXPECT_TRUE (source.previewMode.load());
    out = pull (source, block);
    EXPECT_LT (std::abs (out.getSample (0, block - 1)), 0.05f); // a high-pass settles towards 0 on a constant
}

TEST_F (ChainFixture, TheAudioSideNeverAllocates)
{
    if (! test::ScopedAllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under sanitizers";

    // Allocated up front and large enough for the longest block, because pull() creates a buffer
    // on each call and would be counted.
    auto out = constant (2, 3000, 0.0f);
    pull (source, block); // the first block adopts the copy built in SetUp
    // Both changes are made before counting starts, so that their own allocations are left out and
    // only taking them over falls into the counted part.
    source.effects.setEffectParameter ("hp", "cutoff", 500.0f);
    source.setPreviewBuffer (constant (2, 10, 0.1f));

    long allocations = 0;
    {
        test::ScopedAllocationCounter counter;
        // Adopts the new copy and buffers, crosses the 200th call with both status lines, and splits a long block.
        for (int b = 0; b < 400; ++b)
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, b % 50 == 0 ? 3000 : block));
        // Read inside the scope and checked after it, which keeps the test framework's own
        // allocations out of the count.
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
}

TEST_F (ChainFixture, EveryTwoHundredthBlockReportsFromTheMessageThread)
{
    test::TraceCapture capture;
    source.fadeIn = 0.25f;
    for (int b = 0; b < 200; ++b)
        pull (source, 16);
    // The 200th block has only queued its lines; nothing is traced until writeAudioThreadLines()
    // runs.
    EXPECT_TRUE (capture.lines().empty());
    source.writeAudioThreadLines();
    EXPECT_EQ (capture.lines(), (std::vector<std::string> {
                                    "BufferSource: previewMode=OFF, srcLen=8192, origLen=8192",
                                    "BufferSource: RT processing - Comp=OFF, EQ=OFF, fadeIn=0.25, fadeOut=1",
                                }));

    // After the editor's first render the preview plays: the status line says so and the real-time line stops.
    capture.clear();
    // srcLen now follows the preview's 4000 samples, while origLen stays at the loaded 8192.
    source.setPreviewBuffer (constant (2, 4000, 0.1f));
    source.previewMode = true;
    // 400 more blocks reach the reporting interval twice, hence two status lines. They are 6400
    // samples, more than the preview holds, and looping from SetUp keeps the source playing.
    for (int b = 0; b < 400; ++b)
        pull (source, 16);
    source.writeAudioThreadLines();
    EXPECT_EQ (capture.lines(), (std::vector<std::string> (2, "BufferSource: previewMode=ON, srcLen=4000, origLen=8192")));
}

} // namespace
} // namespace tx5::tx4juce
