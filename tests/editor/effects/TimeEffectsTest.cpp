/*
 * Checks the stutter, tapestop and reverse effects, which work on a region of the buffer they are
 * given. The tests run freshly made processors over copies of a ramp, noise or a constant and
 * compare the result with the original. Ramp samples are all distinct, so an output value tells
 * which input sample it came from, and regions, repeats, mirroring and crossfades can be checked
 * to the sample. The tapestop tests also read the lengths and speeds it worked out from its trace
 * lines.
 */
#include "editor/effects/EffectFactory.h"

#include "EffectTestSignals.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5::tx4juce
{
namespace
{
using Settings = test::EffectSettings;

std::unique_ptr<EffectProcessor> makeEnabled (const char* type, const Settings& settings, double sampleRate = 44100.0)
{
    return test::makeEnabledEffect (type, settings, test::effectSpec (sampleRate));
}

/** A rising ramp (every sample distinct and louder than the one before), the second channel at half level. */
juce::AudioBuffer<float> ramp (int samples, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, (float) (i + 1) / (float) samples / (float) (c + 1));
    return buffer;
}

/** The first and last index where the two buffers differ on channel 0, or -1. */
std::pair<int, int> changedRange (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // An edge sample that keeps its dry value is not counted, so the range can be narrower than
    // the effect's region. Equal buffers give { -1, -1 }; b must be at least as long as a.
    int first = -1, last = -1;
    for (int i = 0; i < a.getNumSamples(); ++i)
        if (a.getSample (0, i) != b.getSample (0, i))
        {
            first = first < 0 ? i : first;
            last = i;
        }
    return { first, last };
}

/** The distance to the next sample with the same value as x[from], channel 0. */
int repeatPeriod (const juce::AudioBuffer<float>& buffer, int from)
{
    // A match means the same source sample only because ramp values are distinct, and only if from
    // lies past the crossfade, where no dry sound is mixed in. The result is -1 when the value
    // does not come back.
    for (int p = 1; from + p < buffer.getNumSamples(); ++p)
        if (buffer.getSample (0, from + p) == buffer.getSample (0, from))
            return p;
    return -1;
}

//==============================================================================
TEST (Stutter, DefaultsRepeatTheLoudestChunkOverTheLastQuarter)
{
    const auto input = ramp (44100);
    auto output = input;
    makeEnabled ("stutter", {})->process (output);

    // L 11025 from s = 33075; period 5513, chunk 551, searched in steps of 137, so the ramp's loudest chunk
    // starts at offset 76 × 137; crossfades of 137.
    constexpr int start = 33075, length = 11025, chunk = 551, fade = 137, loudest = 76 * 137;
    // Offset 76 × 137 = 10412 is the last step that fits: 10412 + 551 = 10963 stays within 11025,
    // while the next step would end at 11100. On a rising ramp the last chunk is also the loudest.
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < start; ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << i;
        EXPECT_EQ (output.getSample (c, start), input.getSample (c, start)) << "the crossfade starts dry";
        // Within these bounds the chunk plays alone, wrapping to its start every 551 samples. The
        // two checks after the loop look one sample outside, where some dry sound remains, and so
        // fix the crossfade at exactly 137.
        for (int k = fade; k <= length - fade; ++k)
            ASSERT_EQ (output.getSample (c, start + k), input.getSample (c, start + loudest + k % chunk)) << k;
        EXPECT_NE (output.getSample (c, start + fade - 1), input.getSample (c, start + loudest + fade - 1));
        EXPECT_NE (output.getSample (c, start + length - fade + 1), input.getSample (c, start + loudest + (length - fade + 1) % chunk));
    }
}

TEST (Stutter, PositionPlacesTheRegion)
{
    // The region can start between 0 and 44100 - 11025 = 33075. At 0.6 it starts at 0.7 × 33075 =
    // 23152.5, cut to 23152, while 0.5, 0.75 and 1.0 all put it at the very end.
    constexpr int rest = 44100 - 11025;
    for (const auto& [position, start] : { std::pair { 0.5f, rest }, { 0.6f, (int) std::floor (0.7 * rest) }, { 0.75f, rest },
                                           { 1.0f, rest }, { 0.25f, rest / 2 }, { 0.0f, 0 } })
    {
        const auto input = ramp (44100);
        auto output = input;
        makeEnabled ("stutter", { { "position", position } })->process (output);
        // The first sample of the region is still the dry one.
        EXPECT_EQ (changedRange (input, output), std::pair (start + 1, start + 11025 - 1)) << position;
    }
}

struct ChunkCase
{
    const char* name;
    double sampleRate;
    Settings settings;
    // In samples, like fade. In the rows below, fade is a quarter of the chunk, rounded down and
    // at most 256: 276 gives 69, 4410 gives 256.
    int expectedChunk;
    int fade;
};

class StutterChunk : public ::testing::TestWithParam<ChunkCase>
{
};

TEST_P (StutterChunk, RepeatsWithTheExpectedChunkLength)
{
    const auto& c = GetParam();
    const auto n = (int) c.sampleRate;
    const auto input = ramp (n);
    auto output = input;
    makeEnabled ("stutter", c.settings, c.sampleRate)->process (output);
    // The default region is the last quarter, from 750 when n is 1000. None of the rows sets
    // length or position, so this start holds for all of them.
    const auto start = n - n / 4;
    EXPECT_EQ (repeatPeriod (output, start + c.fade), c.expectedChunk);
    EXPECT_NE (output.getSample (0, start + c.fade - 1), output.getSample (0, start + c.fade - 1 + c.expectedChunk))
        << "the crossfade is " << c.fade << " long";
}

// A beat at 200 bpm lasts 0.3 s, and 4 / 64 of that is 18.75 ms, or 19 samples at 1 kHz.
const Settings fastUnsynced { { "tempo_sync", 0.0f }, { "rate", 64.0f }, { "tempo", 200.0f } };
// Works on its own copy, so fastUnsynced stays as it is and calls can be nested to add several
// values.
Settings with (Settings settings, const char* id, float value)
{
    settings.emplace_back (id, value);
    return settings;
}

// ShortPeriodSizedFrom32 gives round(32 × 0.3) = 10, and TinyChunkBecomesEight lifts round(32 ×
// 0.05) = 2 to the minimum of 8. AtMostHalfTheRegion cuts 0.3 × 22050 = 6615 to half of 11025. The
// row names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P (
    Stutter, StutterChunk,
    ::testing::Values (
        ChunkCase { "Defaults", 44100.0, {}, 551, 137 },
        // 19-sample periods: the chunk comes from 32 samples; round(19 × 0.3) would have been 6, so 8.
        ChunkCase { "ShortPeriodSizedFrom32", 1000.0, with (fastUnsynced, "chunk_size", 0.3f), 10, 2 },
        ChunkCase { "TinyChunkBecomesEight", 1000.0, with (fastUnsynced, "chunk_size", 0.05f), 8, 2 },
        ChunkCase { "UnsyncedOneSecondPeriod", 44100.0, { { "tempo_sync", 0.0f }, { "rate", 4.0f }, { "tempo", 60.0f } }, 4410, 256 },
        ChunkCase { "AtMostHalfTheRegion", 44100.0, { { "note_division_index", 0.0f }, { "chunk_size", 0.3f } }, 5512, 256 },
        ChunkCase { "DivisionRoundsHalfToEven", 44100.0, { { "note_division_index", 4.5f } }, 276, 69 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (Stutter, IntensityBelowOneHundredthDoesNothingAndOtherwiseMixes)
{
    const auto input = ramp (44100);
    auto output = input;
    makeEnabled ("stutter", { { "intensity", 0.009f } })->process (output);
    EXPECT_TRUE (test::bitIdentical (output, input));

    auto full = input;
    makeEnabled ("stutter", {})->process (full);
    auto half = input;
    makeEnabled ("stutter", { { "intensity", 0.5f } })->process (half);
    for (int i = 33075; i < 44100; i += 97)
        ASSERT_FLOAT_EQ (half.getSample (1, i), 0.5f * full.getSample (1, i) + 0.5f * input.getSample (1, i)) << i;
}

TEST (Stutter, LeavesARegionShorterThanItsChunkUnchanged)
{
    struct Case
    {
        int samples;
        double sampleRate;
        Settings settings;
    };
    // 50 samples at 1 kHz: a 5-sample region and a chunk of 8.
    for (const auto& c : { Case { 0, 44100.0, {} }, Case { 1, 44100.0, {} }, Case { 7, 44100.0, {} },
                           Case { 50, 1000.0, with (with (fastUnsynced, "chunk_size", 0.05f), "length", 0.1f) } })
    {
        const auto input = ramp (c.samples);
        auto output = input;
        makeEnabled ("stutter", c.settings, c.sampleRate)->process (output);
        EXPECT_TRUE (test::bitIdentical (output, input)) << c.samples;
    }

    // Twelve samples hold a chunk of eight.
    const auto input = ramp (16);
    auto output = input;
    makeEnabled ("stutter", with (with (fastUnsynced, "chunk_size", 0.05f), "length", 0.8f), 1000.0)->process (output);
    EXPECT_FALSE (test::bitIdentical (output, input));
}

//==============================================================================
/** Expected trace lines; a line ending in "*" is matched up to the star. */
void expectLines (const std::vector<std::string>& lines, const std::vector<std::string>& expected)
{
    // A failed assertion returns from this helper only, and the calling test goes on. The size
    // check comes first because the loop indexes both lists with the same i.
    ASSERT_EQ (lines.size(), expected.size()) << ::testing::PrintToString (lines);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        // The empty check has to come first, since back() on an empty string is undefined. The
        // star stands for figures the test does not fix.
        if (! expected[i].empty() && expected[i].back() == '*')
            EXPECT_EQ (lines[i].substr (0, expected[i].size() - 1), expected[i].substr (0, expected[i].size() - 1));
        else
            EXPECT_EQ (lines[i], expected[i]);
    }
}

TEST (Tapestop, DefaultsSlowTheLastFortyPercentDownToSilence)
{
    test::TraceCapture trace;
    auto tapestop = makeEnabled ("tapestop", {});
    // Drops what was traced while the processor was made and prepared, so the list below starts
    // with process.
    trace.clear();
    const auto input = test::makeNoise (1, 44100, 0.5f);
    auto output = input;
    tapestop->process (output);

    // The lengths follow from 44100 samples: 0.4 of them is 17640, the fade-in is 0.2 of that,
    // 3528, and the fade-out a sixth, 2940. The volume starts at the square root of the speed,
    // √0.095 = 0.308221.
    expectLines (trace.lines(), { "[TAPESTOP] === STARTING TAPESTOP PROCESSING ===",
                                  "[TAPESTOP] Buffer: channels=1, samples=44100",
                                  "[TAPESTOP] Parameters: intensity=0.7, startPos=1, fadeIn=0.2, onset=0.3",
                                  "[TAPESTOP] Duration mode: fraction=0.4, effectLen=17640",
                                  "[TAPESTOP] Effect region: start=26460, end=44100, length=17640",
                                  "[TAPESTOP] Building speed curve: minSpeed=0.095",
                                  "[TAPESTOP] Speed curve: start=0.095, mid=*",
                                  "[TAPESTOP] Volume envelope: start=0.308221, mid=*",
                                  "[TAPESTOP] [TOOL] Saving original audio region to prevent buffer corruption...",
                                  "[TAPESTOP] [OK] Original audio saved, now processing...",
                                  "[TAPESTOP] Processing channel 0...",
                                  "[TAPESTOP] Channel 0 processed, final srcPos=*",
                                  "[TAPESTOP] Applying fade-in: 3528 samples",
                                  "[TAPESTOP] Applying fade-out: 2940 samples",
                                  "[TAPESTOP] [OK] === TAPESTOP PROCESSING COMPLETE ===" });
    const auto [first, last] = changedRange (input, output);
    EXPECT_EQ (first, 26461) << "the fade-in starts from the dry sample";
    EXPECT_EQ (last, 44099);
    EXPECT_LT (std::abs (output.getSample (0, 44099)), 1e-6f);
    EXPECT_LT (output.getMagnitude (0, 44100 - 100, 100), 1e-3f);
}

TEST (Tapestop, CalledDisabledWritesOnlyItsBypassLine)
{
    test::TraceCapture trace;
    auto tapestop = createEffectProcessor ("tapestop");
    tapestop->prepare (test::effectSpec (48000.0));
    const auto input = test::makeNoise (2, 1000, 0.5f);
    auto output = input;
    tapestop->process (output);
    tapestop->processRealtime (output);
    EXPECT_TRUE (test::bitIdentical (output, input));
    // The two calls together leave a single bypass line. The brackets around the vector keep its
    // commas from splitting the macro's arguments.
    EXPECT_EQ (trace.lines(), (std::vector<std::string> { "[TAPESTOP] Prepared with sampleRate=48000",
                                                           "[TAPESTOP] Effect disabled, bypassing" }));
}

TEST (Tapestop, StartingAtZeroSlowsTheFirstTenthAndPlaysTheRestUnchanged)
{
    test::TraceCapture trace;
    const auto input = test::makeNoise (2, 44100, 0.5f);
    auto output = input;
    makeEnabled ("tapestop", { { "start_position", 0.0f }, { "duration", 0.1f } })->process (output);
    EXPECT_EQ (trace.count ("[TAPESTOP] Effect region: start=0, end=4410, length=4410"), 1);
    const auto [first, last] = changedRange (input, output);
    EXPECT_EQ (first, 1);
    EXPECT_EQ (last, 4409);
    for (int i = 4410; i < 44100; ++i)
        ASSERT_EQ (output.getSample (1, i), input.getSample (1, i));
}

TEST (Tapestop, ReadsFromACopySoAConstantTakesTheVolumeCurve)
{
    // In place, a read behind the write position would meet samples already scaled by the volume curve.
    test::TraceCapture quiet;
    // Any reading speed finds 0.5 in a constant, so the output shows the volume alone. Onset
    // smoothing and fade-in are off, and the loop stops before the fade-out of 4000 / 6 = 666
    // samples.
    juce::AudioBuffer<float> input (1, 10000);
    juce::FloatVectorOperations::fill (input.getWritePointer (0), 0.5f, 10000);
    auto output = input;
    makeEnabled ("tapestop", { { "intensity", 0.5f }, { "onset_smoothness", 0.0f }, { "fade_in", 0.0f } })->process (output);
    constexpr int start = 6000, length = 4000, fadeOut = 666;
    for (int i = 0; i < length - fadeOut; ++i)
    {
        // Speed falls from 1 at i = 0; at i = 1000 it is about 0.606, giving 0.5 × 0.779 = 0.389.
        // The exponent ends at -2, so the 0.125 floor is not reached here.
        const auto speed = std::max (0.125, std::exp (-4.0 * 0.5 * i / (length - 1)));
        ASSERT_NEAR (output.getSample (0, start + i), 0.5 * std::sqrt (speed), 1e-6) << i;
    }
}

TEST (Tapestop, AOneSampleRegionRunsAtTheMinimumSpeed)
{
    test::TraceCapture trace;
    juce::AudioBuffer<float> one (1, 1);
    one.setSample (0, 0, 0.8f);
    // 0.4 of one sample would round down to nothing, yet the region keeps that sample. The speed
    // has no span to fall over, so start, mid and end are all the minimum, and both fades come out
    // empty.
    makeEnabled ("tapestop", {})->process (one);
    EXPECT_FLOAT_EQ (one.getSample (0, 0), 0.8f * std::sqrt (0.095f));
    EXPECT_EQ (trace.count ("[TAPESTOP] Speed curve: start=0.095, mid=0.095, end=0.095"), 1);
    EXPECT_EQ (trace.count ("Applying fade"), 0);
}

TEST (Tapestop, TempoSyncTakesTheRegionFromTheNoteDivision)
{
    test::TraceCapture trace;
    auto tapestop = makeEnabled ("tapestop", { { "tempo_sync", 1.0f }, { "note_division_index", 0.5f } });
    EXPECT_EQ (tapestop->getParameter ("note_division_index"), 0.0f) << "halves round to even";
    const auto input = test::makeNoise (1, 44100, 0.5f);
    auto output = input;
    tapestop->process (output);
    // At 120 bpm division 0 is one beat of 500 ms, which replaces the default 0.4 share: 22050
    // samples instead of 17640.
    EXPECT_EQ (trace.count ("[TAPESTOP] Tempo sync: division=0, bpm=120, ms=500, effectLen=22050"), 1);
    EXPECT_EQ (trace.count ("[TAPESTOP] Effect region: start=22050, end=44100, length=22050"), 1);

    for (const auto& [value, stored] : { std::pair { 2.5f, 2.0f }, { 3.5f, 4.0f }, { 20.0f, 14.0f }, { -1.0f, 0.0f } })
    {
        tapestop->setParameter ("note_division_index", value);
        EXPECT_EQ (tapestop->getParameter ("note_division_index"), stored) << value;
    }
}

TEST (Tapestop, AnEmptyBufferAborts)
{
    test::TraceCapture trace;
    juce::AudioBuffer<float> empty (2, 0);
    makeEnabled ("tapestop", {})->process (empty);
    EXPECT_EQ (trace.count ("[TAPESTOP] Effect region: start=0, end=0, length=0"), 1);
    EXPECT_EQ (trace.count ("[TAPESTOP] [FAILED] Effect length is zero or negative, aborting"), 1);
    EXPECT_EQ (trace.count ("COMPLETE"), 0);
}

//==============================================================================
TEST (Reverse, WholeBufferMeetsTheDrySoundAtBothEnds)
{
    const auto input = ramp (100);
    auto output = input;
    makeEnabled ("reverse", {})->process (output);
    const auto x = [&input] (int i) { return input.getSample (0, i); };
    EXPECT_EQ (output.getSample (0, 0), x (0));
    EXPECT_EQ (output.getSample (0, 99), x (99));
    // The reversed sound fades in as i / 6, so sample 0 is fully dry and sample 1 is one sixth
    // x(98). The far end does the same backwards.
    EXPECT_FLOAT_EQ (output.getSample (0, 1), (5.0f / 6.0f) * x (1) + (1.0f / 6.0f) * x (98));
    EXPECT_FLOAT_EQ (output.getSample (0, 98), (5.0f / 6.0f) * x (98) + (1.0f / 6.0f) * x (1));
    EXPECT_NE (output.getSample (0, 5), x (94)) << "six samples of crossfade";
    for (int i = 6; i <= 93; ++i)
        ASSERT_EQ (output.getSample (0, i), x (99 - i)) << i;
}

TEST (Reverse, RegionModeReversesOnlyTheRegion)
{
    // The first three runs share one output buffer, which works because an empty or inverted
    // region must leave it equal to the input.
    const auto input = ramp (100);
    auto output = input;
    makeEnabled ("reverse", { { "mode", 1.0f }, { "region_start", 0.5f }, { "region_end", 0.5f } })->process (output);
    EXPECT_TRUE (test::bitIdentical (output, input)) << "an empty region";
    makeEnabled ("reverse", { { "mode", 1.0f }, { "region_start", 0.7f }, { "region_end", 0.3f } })->process (output);
    EXPECT_TRUE (test::bitIdentical (output, input)) << "an inverted region";

    // 20 to 60 with a 1 % crossfade: round(0.4) leaves none.
    makeEnabled ("reverse", { { "mode", 1.0f }, { "region_start", 0.2f }, { "region_end", 0.6f } })->process (output);
    // Mirroring 20 to 59 maps i to 20 + 59 - i, so 20 reads 59 and 59 reads 20.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (output.getSample (0, i), input.getSample (0, i >= 20 && i < 60 ? 79 - i : i)) << i;

    // The last run reversed the region in place, so this one starts from the input again. A tenth
    // of 40 samples gives the crossfade of four.
    output = input;
    makeEnabled ("reverse", { { "mode", 1.0f }, { "region_start", 0.2f }, { "region_end", 0.6f }, { "crossfade", 0.1f } })
        ->process (output);
    EXPECT_EQ (output.getSample (0, 20), input.getSample (0, 20));
    EXPECT_EQ (output.getSample (0, 59), input.getSample (0, 59));
    EXPECT_NE (output.getSample (0, 23), input.getSample (0, 56)) << "four samples of crossfade";
    EXPECT_EQ (output.getSample (0, 24), input.getSample (0, 55));
}

TEST (Reverse, SecondHalfModeEndsAnOddLengthInSilence)
{
    const auto input = ramp (101);
    auto output = input;
    makeEnabled ("reverse", { { "mode", 2.9f } })->process (output);
    // The half is 101 / 2 = 50, so samples 50 to 99 are mirrored, with no crossfade at the seam,
    // and sample 100 belongs to neither half.
    for (int k = 0; k < 50; ++k)
    {
        ASSERT_EQ (output.getSample (1, k), input.getSample (1, k));
        ASSERT_EQ (output.getSample (1, 50 + k), input.getSample (1, 99 - k));
    }
    EXPECT_EQ (output.getSample (0, 100), 0.0f);
    EXPECT_EQ (output.getSample (1, 100), 0.0f);
}

TEST (Reverse, ModeIsTruncatedAndIntensityMixes)
{
    auto reverse = createEffectProcessor ("reverse");
    // 1.5 becomes 1, where rounding would give 2. The 2.9 alone could not tell the two apart, as 3
    // would be clamped to 2.
    for (const auto& [value, stored] : { std::pair { 2.9f, 2.0f }, { 1.5f, 1.0f }, { -1.0f, 0.0f }, { 7.0f, 2.0f } })
    {
        reverse->setParameter ("mode", value);
        EXPECT_EQ (reverse->getParameter ("mode"), stored) << value;
    }

    const auto input = ramp (1000);
    auto full = input;
    makeEnabled ("reverse", {})->process (full);
    auto half = input;
    makeEnabled ("reverse", { { "intensity", 0.5f } })->process (half);
    for (int i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ (half.getSample (0, i), 0.5f * full.getSample (0, i) + 0.5f * input.getSample (0, i)) << i;
}

} // namespace
} // namespace tx5::tx4juce
