/*
 * Checks the distortion, the bitcrusher and the VoViri effect against values worked out by hand or
 * by a second implementation in the test. The distortion's order is pre-gain, tanh shaper with
 * level, tone filter and then an optional limiter, and its exact trace lines are checked too. The
 * bitcrusher and VoViri keep state that runs through the channels one after the other, so their
 * results depend on channel order and on earlier calls. VoViri's noise is random; a
 * ScopedClockSeed that is alive while the effect is created makes it repeatable.
 */
#include "core/ClockSeed.h"
#include "editor/effects/Distortion.h"
#include "editor/effects/EffectFactory.h"

#include "EffectTestSignals.h"
#include "support/AudioFixtures.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5::tx4juce
{
namespace
{
constexpr double rate = 44100.0;

using Settings = test::EffectSettings;

std::unique_ptr<EffectProcessor> makeEnabled (const char* type, const Settings& settings, int channels = 2)
{
    return test::makeEnabledEffect (type, settings, test::effectSpec (rate, 512, channels));
}

juce::AudioBuffer<float> constant (float value, int samples, int channels = 1)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
    return buffer;
}

// Rises by 0.001 a sample, with channel 1 lying 0.01 higher. In buffers of up to ten samples no
// two values are equal, so a held value shows which sample it was taken from.
juce::AudioBuffer<float> ramp (int samples, int channels = 1, float step = 0.001f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, -0.9f + step * (float) i + 0.01f * (float) c);
    return buffer;
}

//==============================================================================
struct ShaperCase
{
    const char* name;
    Settings settings;
    float input;
    float expected;
};

class DistortionShaper : public ::testing::TestWithParam<ShaperCase>
{
};

// A constant settles through the tone filter at unity gain, so what remains is the shaper.
TEST_P (DistortionShaper, SettlesOnTheShapedConstant)
{
    test::TraceCapture quiet;
    auto settings = GetParam().settings;
    settings.insert (settings.begin(), { { "limiter_enabled", 0.0f }, { "tone", 1.0f } });
    auto distortion = makeEnabled ("distortion", settings, 1);
    auto buffer = constant (GetParam().input, 4096);
    distortion->process (buffer);
    // After 4096 samples the filter has settled, so only the last sample is compared.
    EXPECT_NEAR (buffer.getSample (0, 4095), GetParam().expected, 2e-5f);
}

// Drive is a gain before tanh, from 1 at drive 0 to 10 at drive 1. The defaults turn 0.2 into 1.1,
// a gain of 5.5 or half way, and then halve the result. A pre-gain of 20 dB is a factor of 10, so
// 0.01 becomes 0.1, and asking for 40 dB gives the same.
INSTANTIATE_TEST_SUITE_P (
    Distortion, DistortionShaper,
    ::testing::Values (
        ShaperCase { "DriveZeroIsTanh", { { "drive", 0.0f }, { "level", 1.0f } }, 0.3f, std::tanh (0.3f) },
        ShaperCase { "DriveZeroLargeInput", { { "drive", 0.0f }, { "level", 1.0f } }, -2.0f, std::tanh (-2.0f) },
        ShaperCase { "DriveOneIsTanhOfTenX", { { "drive", 1.0f }, { "level", 1.0f } }, 0.05f, std::tanh (0.5f) },
        ShaperCase { "DriveOneSaturates", { { "drive", 1.0f }, { "level", 1.0f } }, 0.3f, std::tanh (3.0f) },
        ShaperCase { "DefaultsHalveTheLevel", {}, 0.2f, 0.5f * std::tanh (1.1f) },
        ShaperCase { "PreGainBeforeTheShaper", { { "drive", 0.0f }, { "level", 1.0f }, { "pre_gain", 20.0f } }, 0.01f, std::tanh (0.1f) },
        ShaperCase { "PreGainClampedAtTwenty", { { "drive", 0.0f }, { "level", 1.0f }, { "pre_gain", 40.0f } }, 0.01f, std::tanh (0.1f) }),
    [] (const auto& info) { return std::string (info.param.name); });

// The corner moves evenly with the tone, 500 + 8000 x tone, so 0.5 gives 4500 Hz.
TEST (Distortion, ToneFilterIsThreeDecibelsDownAtItsCorner)
{
    test::TraceCapture quiet;
    for (const auto& [tone, corner] : { std::pair { 0.0f, 500.0 }, { 1.0f, 8500.0 }, { 0.5f, 4500.0 } })
    {
        // A small level keeps tanh linear to within 0.001 dB.
        auto levelAt = [tone = tone] (double frequency)
        {
            auto distortion = makeEnabled ("distortion", { { "drive", 0.0f }, { "level", 1.0f }, { "limiter_enabled", 0.0f }, { "tone", tone } });
            const auto input = test::makeSine (frequency, rate, 0.3, 2, 0.01f);
            auto output = input;
            distortion->process (output);
            return test::gainDb (output, input, output.getNumSamples() / 2);
        };
        EXPECT_NEAR (levelAt (corner), -3.01f, 0.1f) << tone;
        EXPECT_NEAR (levelAt (corner / 4.0), 0.0f, 0.1f) << tone;
        // An octave above the corner a first-order filter would be only about 7 dB down at the 500
        // Hz setting; more than 10 dB needs a steeper one.
        EXPECT_LT (levelAt (corner * 2.0), -10.0f) << tone;
    }
}

TEST (Distortion, LimiterSwitchIsOnOnlyAboveOneHalf)
{
    test::TraceCapture quiet;
    const auto input = test::makeNoise (2, 8192, 1.0f);
    // Full drive against a ceiling of -12 dB makes the limiter work hard, so its output cannot
    // pass for the reference without it.
    const Settings loud { { "drive", 1.0f }, { "level", 1.0f }, { "limiter_ceiling", -12.0f } };
    auto off = makeEnabled ("distortion", loud);
    off->setParameter ("limiter_enabled", 0.0f);
    auto reference = input;
    off->process (reference);

    // The switch is on strictly above 0.5 and is stored as 0 or 1, not as the number given: 0.51
    // reads back as 1.
    for (const auto& [value, on] : { std::pair { 0.5f, false }, { 0.51f, true }, { 1.0f, true }, { -1.0f, false } })
    {
        auto distortion = makeEnabled ("distortion", loud);
        distortion->setParameter ("limiter_enabled", value);
        EXPECT_EQ (distortion->getParameter ("limiter_enabled"), on ? 1.0f : 0.0f) << value;
        auto output = input;
        distortion->process (output);
        EXPECT_EQ (test::bitIdentical (output, reference), ! on) << value;
        if (on)
        {
            EXPECT_LE (output.getMagnitude (0, output.getNumSamples()), 1.0f);
        }
    }
}

// The whole list is compared, so order, wording and number formatting count. Clamping shows in the
// lines: 30 dB becomes 20, tone -1 becomes 0 and a ceiling of -30 becomes -20. An unknown
// parameter adds no line, and the limiter step is reported only in the second call, after it is
// switched on.
TEST (Distortion, TracesItsChangesAndEveryStepOfACall)
{
    test::TraceCapture trace;
    DistortionProcessor distortion;
    distortion.prepare (test::effectSpec());
    distortion.setParameter ("pre_gain", 30.0f);
    distortion.setParameter ("drive", 0.25f);
    distortion.setParameter ("tone", -1.0f);
    distortion.setParameter ("level", 0.75f);
    distortion.setParameter ("limiter_ceiling", -30.0f);
    distortion.setParameter ("limiter_enabled", 0.5f);
    distortion.setParameter ("no_such_parameter", 1.0f);
    distortion.setEnabled (true);
    auto buffer = test::makeNoise (2, 256, 0.1f);
    distortion.process (buffer);
    distortion.setParameter ("limiter_enabled", 1.0f);
    distortion.process (buffer);

    EXPECT_EQ (trace.lines(), (std::vector<std::string> {
                                  "[DISTORTION] Prepared with built-in limiter ceiling: -0.1 dB",
                                  "[DISTORTION] Pre-gain set: 20 dB",
                                  "[DISTORTION] Drive set: 0.25",
                                  "[DISTORTION] Tone set: 0",
                                  "[DISTORTION] Level set: 0.75",
                                  "[DISTORTION] Limiter ceiling set: -20 dB",
                                  "[DISTORTION] Limiter enabled: OFF",
                                  "EffectProcessor: Distortion enabled changed to ON",
                                  "[DISTORTION] Processing: preGain=20dB, drive=0.25, tone=0, level=0.75, limiterCeiling=-20dB",
                                  "[DISTORTION] Applied pre-gain: 20dB (linear=10)",
                                  "[DISTORTION] Applied waveshaping with drive=0.25, level=0.75",
                                  "[DISTORTION] Applied tone filter",
                                  "[DISTORTION] Limiter enabled: ON",
                                  "[DISTORTION] Processing: preGain=20dB, drive=0.25, tone=0, level=0.75, limiterCeiling=-20dB",
                                  "[DISTORTION] Applied pre-gain: 20dB (linear=10)",
                                  "[DISTORTION] Applied waveshaping with drive=0.25, level=0.75",
                                  "[DISTORTION] Applied tone filter",
                                  "[DISTORTION] Applied built-in limiter with ceiling=-20dB",
                              }));
}

TEST (Distortion, LeavesAudioAloneUntilPrepared)
{
    test::TraceCapture trace;
    DistortionProcessor distortion;
    distortion.setEnabled (true);
    const auto input = test::makeNoise (2, 512, 0.5f);
    auto output = input;
    distortion.process (output);
    EXPECT_TRUE (test::bitIdentical (output, input));
    // The line from setEnabled() has another prefix, so a count of 0 means that process() traced
    // nothing.
    EXPECT_EQ (trace.count ("[DISTORTION]"), 0);
}

//==============================================================================
TEST (Bitcrusher, CapturesOnTheGridOfItsBitDepth)
{
    struct Case
    {
        float bits, input, expected;
    };
    // The result is floor (x * n) / n with n = 2 to the power (bits - 1). At 2 bits n is 2, so 0.6
    // gives floor (1.2) / 2 = 0.5 and -0.3 gives floor (-0.6) / 2 = -0.5. At 8 bits 0.1 gives
    // floor (12.8) / 128 = 0.09375. Rounding goes down, so negative input between two steps moves
    // away from zero.
    for (const auto& c : { Case { 1.0f, 0.5f, 0.0f }, Case { 1.0f, -0.5f, -1.0f }, Case { 1.0f, 1.0f, 1.0f },
                           Case { 1.0f, 0.99f, 0.0f }, Case { 1.0f, -1.0f, -1.0f }, Case { 1.0f, 0.0f, 0.0f },
                           Case { 2.0f, 0.3f, 0.0f }, Case { 2.0f, 0.6f, 0.5f }, Case { 2.0f, -0.3f, -0.5f },
                           Case { 0.0f, 0.5f, 0.0f } /* clamped to 1 bit */, Case { 8.0f, 0.1f, 0.09375f } })
    {
        auto crusher = makeEnabled ("bitcrusher", { { "bit_depth", c.bits } }, 1);
        auto buffer = constant (c.input, 3);
        crusher->process (buffer);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 2), c.expected) << c.bits << " bits, " << c.input;
    }
}

TEST (Bitcrusher, SixteenBitsWithoutReductionIsTheIdentity)
{
    auto crusher = makeEnabled ("bitcrusher", {});
    // Noise does not lie on a 16-bit grid, so the exact match shows that nothing is rounded at the
    // top depth.
    const auto input = test::makeNoise (2, 4096, 1.0f);
    auto output = input;
    crusher->process (output);
    EXPECT_TRUE (test::bitIdentical (output, input));
    crusher->setParameter ("bit_depth", 20.0f);
    EXPECT_EQ (crusher->getParameter ("bit_depth"), 16.0f);
}

TEST (Bitcrusher, HoldsEveryFactorthSampleAndTruncatesTheFactor)
{
    const auto input = ramp (40);
    // A factor is cut to a whole number, 2.9 to 2, and limited to 50. Sample i shows the input at
    // i - i % every, so with 4 sample 7 holds sample 4; with 50 the whole buffer of 40 holds
    // sample 0.
    for (const auto& [factor, every] : { std::pair { 4.0f, 4 }, { 2.9f, 2 }, { 1.5f, 1 }, { 60.0f, 50 } })
    {
        auto crusher = makeEnabled ("bitcrusher", { { "sample_rate_reduction", factor } }, 1);
        auto output = input;
        crusher->process (output);
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ (output.getSample (0, i), input.getSample (0, i - i % every)) << factor << " at " << i;
    }
}

TEST (Bitcrusher, CounterAndHeldValueCarryOnAcrossChannelsAndCalls)
{
    auto crusher = makeEnabled ("bitcrusher", { { "sample_rate_reduction", 4.0f } });
    auto first = ramp (6, 2);
    const auto a = first;
    crusher->process (first);
    // Channel 0 takes counts 0 to 5 (captures at 0 and 4), channel 1 counts 6 to 11 (a capture at 8).
    const auto a4 = a.getSample (0, 4), b2 = a.getSample (1, 2);
    const std::vector<float> expected0 { a.getSample (0, 0), a.getSample (0, 0), a.getSample (0, 0), a.getSample (0, 0), a4, a4 };
    const std::vector<float> expected1 { a4, a4, b2, b2, b2, b2 };
    EXPECT_EQ (std::vector<float> (first.getReadPointer (0), first.getReadPointer (0) + 6), expected0);
    EXPECT_EQ (std::vector<float> (first.getReadPointer (1), first.getReadPointer (1) + 6), expected1);

    // The next call starts at count 12: a capture on its first sample.
    auto second = constant (0.25f, 6, 1);
    second.setSample (0, 0, 0.75f);
    crusher->process (second);
    // Counts 12 and 16 capture, so samples 0 to 3 hold 0.75 and sample 4 takes 0.25.
    EXPECT_EQ (second.getSample (0, 3), 0.75f);
    EXPECT_EQ (second.getSample (0, 4), 0.25f);

    // After a reset the count starts again from 0 and the held value is 0.
    auto single = constant (0.5f, 3, 1);
    crusher->process (single); // counts 18 and 19 hold 0.25, 20 captures
    EXPECT_EQ (single.getSample (0, 0), 0.25f);
    crusher->reset();
    // The input is now the last output: 0.25, 0.25, 0.5. Count 0 captures the first 0.25 and holds
    // it over the 0.5.
    crusher->process (single);
    EXPECT_EQ (single.getSample (0, 2), 0.25f) << "captured at count 0";

    crusher->setParameter ("mix", 0.5f);
    auto mixed = ramp (4, 1);
    const auto dry = mixed;
    // prepare() starts the count again but keeps the mix. Without it the count would stand at 3,
    // and the capture would fall on sample 1 instead of 0.
    crusher->prepare (test::effectSpec());
    crusher->process (mixed);
    EXPECT_FLOAT_EQ (mixed.getSample (0, 3), 0.5f * dry.getSample (0, 3) + 0.5f * dry.getSample (0, 0));
}

//==============================================================================
TEST (VoViri, AddsNothingOnSilenceWhenNewOrResetOrAtZeroVolume)
{
    const auto silence = test::makeSilence (2, 4096);
    const auto loud = test::makeNoise (2, 4096, 0.8f);

    // The noise is scaled by an envelope of the input, so silence stays exactly silent while the
    // envelope is 0: in a new effect, after reset() and after prepare(). The loud passes in
    // between raise it.
    auto voviri = makeEnabled ("voviri", { { "noise_volume", 1.0f }, { "envelope_follow", 1.0f } });
    auto output = silence;
    voviri->process (output);
    EXPECT_TRUE (test::bitIdentical (output, silence)) << "new";

    output = loud;
    voviri->process (output);
    EXPECT_FALSE (test::bitIdentical (output, loud));
    output = silence;
    voviri->process (output);
    EXPECT_GT (output.getMagnitude (0, 4096), 1e-3f) << "the envelope runs on across calls";

    voviri->reset();
    output = silence;
    voviri->process (output);
    EXPECT_TRUE (test::bitIdentical (output, silence)) << "reset";

    output = loud;
    voviri->process (output);
    voviri->prepare (test::effectSpec());
    output = silence;
    voviri->process (output);
    EXPECT_TRUE (test::bitIdentical (output, silence)) << "prepared again";

    voviri->setParameter ("noise_volume", 0.0f);
    output = loud;
    voviri->process (output);
    EXPECT_TRUE (test::bitIdentical (output, loud)) << "volume 0";
}

/** A Butterworth high-pass by the bilinear transform, in double precision, direct form I. */
struct ReferenceHighPass
{
    ReferenceHighPass (double cutoff, double sampleRate)
    {
        // tan() corrects for the bilinear transform's frequency warping, so the gain is 1 / sqrt
        // (2) exactly at the cutoff; for 8000 Hz at 44100 Hz k is about 0.641.
        const double k = std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
        const double q = 1.0 / std::sqrt (2.0);
        const double norm = 1.0 / (1.0 + k / q + k * k);
        b0 = norm;
        // The three input weights, norm times 1, -2 and 1, add up to 0, so a constant is blocked.
        b1 = -2.0 * norm;
        b2 = norm;
        a1 = 2.0 * (k * k - 1.0) * norm;
        a2 = (1.0 - k / q + k * k) * norm;
    }

    double process (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double b0, b1, b2, a1, a2;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

// The generator's draws, one per sample in channel order, each through its channel's high-pass at the cutoff,
// with one envelope for all channels.
juce::AudioBuffer<float> expectedVoViri (const juce::AudioBuffer<float>& input, std::uint32_t seed, int noiseType,
                                         float volume, float follow, double cutoff = 8000.0)
{
    juce::Random random ((juce::int64) seed);
    // The envelope carries on from channel to channel, while the filter in the loop starts fresh
    // for each one.
    float envelope = 0.0f;
    auto output = input;
    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        ReferenceHighPass highPass (cutoff, rate);
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto r = random.nextFloat();
            // Type 1 draws from -0.7 to 0.7, type 2 from -0.5 to 0.5 and the rest from -1 to 1.
            const auto drawn = noiseType == 1 ? 1.4f * r - 0.7f : noiseType == 2 ? r - 0.5f : 2.0f * r - 1.0f;
            const auto noise = (float) highPass.process (drawn);
            const auto a = std::abs (input.getSample (c, i));
            // Rises quickly and falls slowly: with a steady 0.6 the envelope goes 0, 0.06, 0.114,
            // while in silence it loses a thousandth a sample.
            envelope = envelope < a ? 0.9f * envelope + 0.1f * a : 0.999f * envelope + 0.0009999871f * a;
            output.setSample (c, i, input.getSample (c, i) + noise * envelope * follow * volume);
        }
    }
    return output;
}

TEST (VoViri, ASeededGeneratorGivesAFixedOutput)
{
    // A step up and down: the envelope's attack and its long release both show.
    juce::AudioBuffer<float> input (2, 3000);
    input.clear();
    for (int c = 0; c < 2; ++c)
        for (int i = 200; i < 1200; ++i)
            input.setSample (c, i, (i % 2 == 0 ? 0.6f : -0.6f) * (c == 0 ? 1.0f : 0.5f));

    struct Case
    {
        float typeValue;
        int type;
        float cutoff;
    };
    for (const auto& c : { Case { 0.0f, 0, 8000.0f }, Case { 1.0f, 1, 8000.0f }, Case { 2.9f, 2, 8000.0f },
                           Case { 0.0f, 0, 1500.0f } })
    {
        // Alive while the effect is made, so that its generator takes this seed; the reference
        // gets the same number, and the draws then match one for one.
        const ScopedClockSeed seed (1234u + (std::uint32_t) c.type);
        auto voviri = makeEnabled ("voviri", { { "noise_type", c.typeValue }, { "noise_volume", 0.5f }, { "cutoff_freq", c.cutoff } });
        EXPECT_EQ (voviri->getParameter ("noise_type"), (float) c.type);
        auto output = input;
        voviri->process (output);
        const auto expected = expectedVoViri (input, 1234u + (std::uint32_t) c.type, c.type, 0.5f, 0.8f, c.cutoff);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_NEAR (output.getSample (ch, i), expected.getSample (ch, i), 1e-5f)
                    << c.type << " " << c.cutoff << " " << ch << " " << i;
    }
}

TEST (VoViri, KeepsItsHighPassUpToDateAndTheNoisePassesIt)
{
    VoViriProcessor voviri;
    // Reads the gain of the filter's current coefficients; 0.7071 at the cutoff means that they
    // fit both the cutoff and the sample rate.
    const auto gainAt = [&voviri] (double frequency, double sampleRate)
    { return voviri.getHighPassCoefficients().getMagnitudeForFrequency (frequency, sampleRate); };
    EXPECT_NEAR (gainAt (8000.0, 44100.0), 0.7071, 1e-3);
    voviri.prepare (test::effectSpec (48000.0));
    voviri.setParameter ("cutoff_freq", 2000.0f);
    EXPECT_NEAR (gainAt (2000.0, 48000.0), 0.7071, 1e-3);
    voviri.setParameter ("cutoff_freq", 50000.0f);
    EXPECT_EQ (voviri.getParameter ("cutoff_freq"), 20000.0f);
    voviri.setParameter ("cutoff_freq", 1500.0f);
    // The cutoff is kept over prepare() and the coefficients are worked out again for the new
    // rate.
    voviri.prepare (test::effectSpec (96000.0));
    EXPECT_NEAR (gainAt (1500.0, 96000.0), 0.7071, 1e-3);

    const auto input = test::makeNoise (2, 2048, 0.5f);
    juce::AudioBuffer<float> outputs[2];
    for (int k = 0; k < 2; ++k)
    {
        // Same seed for both, so the noise drawn is equal and only the cutoff can make a
        // difference.
        const ScopedClockSeed seed (99u);
        auto processor = makeEnabled ("voviri", { { "cutoff_freq", k == 0 ? 1000.0f : 20000.0f } });
        outputs[k] = input;
        processor->process (outputs[k]);
    }
    EXPECT_FALSE (test::bitIdentical (outputs[0], outputs[1])) << "the cutoff is heard";
}

//==============================================================================
// The bitcrusher's counter and VoViri+'s envelope and draws run channel after channel, so only the
// distortion gives blocks the whole-buffer result.
TEST (Distortion, AudioThreadFormGivesTheWholeBufferResultWithoutTracing)
{
    test::TraceCapture trace;
    const Settings settings { { "drive", 0.8f }, { "tone", 0.2f } };
    const auto input = test::makeNoise (2, 10000, 0.9f);
    auto whole = makeEnabled ("distortion", settings);
    auto blocks = makeEnabled ("distortion", settings);
    auto expected = input;
    whole->process (expected);
    // Drops the lines from building the effects and from process(), so what is left could only
    // come from processRealtime().
    trace.clear();

    auto output = input;
    for (int start = 0; start < output.getNumSamples(); start += 512)
    {
        // The last block is shorter: 19 x 512 = 9728 leaves 272 samples.
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, std::min (512, output.getNumSamples() - start));
        blocks->processRealtime (view);
    }
    EXPECT_TRUE (trace.lines().empty());
    // JUCE's filters flush tiny state at the end of each block, so block edges differ by a few ulps.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (c, i), expected.getSample (c, i), 1e-6f) << c << " " << i;
}

} // namespace
} // namespace tx5::tx4juce
