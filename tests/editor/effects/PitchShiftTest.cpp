/*
 * Checks the pitch shift effect by predicting single output samples from the input. The tests
 * build their own processors, run them over a copy of a known signal and compare the copy with the
 * original. Ramps, a parabola and a constant make the resampled values easy to work out by hand,
 * while noise with planted outliers shows when the output guard runs, how it scales and what it
 * logs.
 */
#include "editor/effects/EffectFactory.h"

#include "EffectTestSignals.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5::tx4juce
{
namespace
{
std::unique_ptr<EffectProcessor> makeShift (float semitones, test::EffectSettings settings = {})
{
    settings.insert (settings.begin(), { "pitch_shift", semitones });
    return test::makeEnabledEffect ("pitch_shift", settings);
}

juce::AudioBuffer<float> ramp (int samples, int channels = 1)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    // The second channel sits 0.5 below the first, so mixed-up channels cannot pass: sample 500 of
    // 1000 is 0.5 on one and 0 on the other.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, (float) i / (float) samples - 0.5f * (float) c);
    return buffer;
}

TEST (PitchShift, AnOctaveUpReadsEverySecondSampleAndHoldsTheLast)
{
    for (const auto* algorithm : { "linear", "cubic" })
    {
        // Twelve semitones double the reading speed, so output j takes input 2j: 499 reads 998,
        // and from 500 on the position is past the end and stays at 999. Whole positions need no
        // interpolation, so both algorithms must match exactly.
        auto shift = makeShift (12.0f, { { "alt_algo", juce::String (algorithm) == "cubic" ? 1.0f : 0.0f } });
        const auto input = ramp (1000, 2);
        auto output = input;
        shift->process (output);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < 1000; ++j)
                ASSERT_EQ (output.getSample (c, j), input.getSample (c, std::min (2 * j, 999))) << algorithm << " " << j;
    }
}

TEST (PitchShift, AnOctaveDownReadsHalfwayBetweenSamples)
{
    auto shift = makeShift (-12.0f);
    const auto input = ramp (1000);
    auto output = input;
    shift->process (output);
    for (int j = 0; j < 1000; ++j)
    {
        // At half speed output 7 reads position 3.5, the mean of samples 3 and 4. The last output,
        // 999, needs samples 499 and 500, well inside the input.
        const auto i = j / 2;
        const auto expected = j % 2 == 0 ? input.getSample (0, i) : 0.5f * (input.getSample (0, i) + input.getSample (0, i + 1));
        ASSERT_NEAR (output.getSample (0, j), expected, 1e-6f) << j;
    }
}

TEST (PitchShift, CubicReadingFollowsACurveThatLinearReadingCuts)
{
    juce::AudioBuffer<float> input (1, 400);
    for (int i = 0; i < 400; ++i)
        input.setSample (0, i, juce::square ((float) i / 400.0f) - 0.5f);
    auto cubic = input;
    makeShift (-12.0f, { { "alt_algo", 0.5f } })->process (cubic);
    auto linear = input;
    makeShift (-12.0f, { { "alt_algo", 0.49f } })->process (linear);

    // Halfway between samples a cubic through four points of a parabola lies on it; a chord lies h² / 4 above.
    const auto chordError = 0.25f / (400.0f * 400.0f);
    // Odd outputs fall halfway between samples. Output 3 reads at 1.5 and has samples 0 to 3
    // around it; output 1 would lack a point on the left. The chord error, about 1.56e-6, is
    // nearly four times the tolerance.
    for (int j = 3; j < 395; j += 2)
    {
        const auto exact = juce::square ((float) j / 800.0f) - 0.5f;
        ASSERT_NEAR (cubic.getSample (0, j), exact, 4e-7f) << j;
        ASSERT_NEAR (linear.getSample (0, j) - exact, chordError, 4e-7f) << j;
    }
}

TEST (PitchShift, RoundsSemitonesHalfAwayFromZeroAndClamps)
{
    auto shift = createEffectProcessor ("pitch_shift");
    // 12.5 and -2.5 tell this rounding from half to even, which would give 12 and -2.
    for (const auto& [value, stored] : { std::pair { 0.4f, 0.0f }, { 0.5f, 1.0f }, { -0.5f, -1.0f }, { 1.49f, 1.0f },
                                         { 12.5f, 13.0f }, { -2.5f, -3.0f }, { 30.0f, 24.0f }, { -30.0f, -24.0f } })
    {
        shift->setParameter ("pitch_shift", value);
        EXPECT_EQ (shift->getParameter ("pitch_shift"), stored) << value;
    }
    // The loop leaves -24 stored, so reading 0 shows that NaN replaces the old value rather than
    // being ignored.
    shift->setParameter ("pitch_shift", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (shift->getParameter ("pitch_shift"), 0.0f);
}

TEST (PitchShift, NoShiftLeavesTheBufferAloneWithoutTheGuard)
{
    test::LogCapture log;
    auto input = test::makeNoise (2, 1000, 0.5f);
    input.setSample (0, 10, 3.0f);
    input.setSample (1, 20, std::numeric_limits<float>::infinity());
    auto output = input;
    // 0.4 semitones round to 0. Had the guard run, the 3.0 would have been scaled down.
    makeShift (0.4f)->process (output);
    EXPECT_EQ (output.getSample (0, 10), 3.0f);
    EXPECT_TRUE (std::isinf (output.getSample (1, 20)));
    EXPECT_TRUE (log.lines().isEmpty());
}

TEST (PitchShift, MixZeroKeepsTheSamplesButTheGuardStillRuns)
{
    test::LogCapture log;
    auto input = test::makeNoise (2, 1000, 0.5f);
    input.setSample (0, 10, 3.0f);
    auto output = input;
    makeShift (7.0f, { { "mix", 0.0f } })->process (output);
    // One gain, 0.9 / 3.0, applies to both channels although the peak is on the first only.
    // Scaling writes no log line.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_FLOAT_EQ (output.getSample (c, i), input.getSample (c, i) * 0.3f) << "scaled to a 0.9 peak";
    EXPECT_TRUE (log.lines().isEmpty());

    input.setSample (1, 500, std::numeric_limits<float>::quiet_NaN());
    output = input;
    makeShift (7.0f, { { "mix", 0.0f } })->process (output);
    EXPECT_EQ (log.lines(), juce::StringArray ("[PITCH] Sanitized invalid samples"));
    EXPECT_EQ (output.getSample (1, 500), 0.0f);
}

TEST (PitchShift, MixBlendsWetAndDry)
{
    const auto input = ramp (1000);
    auto wet = input;
    makeShift (12.0f)->process (wet);
    auto half = input;
    makeShift (12.0f, { { "mix", 0.5f } })->process (half);
    for (int j = 0; j < 1000; ++j)
        ASSERT_FLOAT_EQ (half.getSample (0, j), 0.5f * wet.getSample (0, j) + 0.5f * input.getSample (0, j)) << j;
}

TEST (PitchShift, ToneTiltRunsOnTheFirstTwoChannelsAcrossCalls)
{
    // A constant resamples to itself, so what changes it is the tilt alone (0.15 per sample at formant 1).
    juce::AudioBuffer<float> input (3, 200);
    for (int c = 0; c < 3; ++c)
        juce::FloatVectorOperations::fill (input.getWritePointer (c), 0.8f, 200);

    auto up = makeShift (5.0f, { { "formant", 1.0f } });
    auto output = input;
    up->process (output);
    EXPECT_FLOAT_EQ (output.getSample (0, 0), 0.8f * 0.15f) << "low-pass from a zero state";
    EXPECT_FLOAT_EQ (output.getSample (0, 1), 0.8f * (1.0f - 0.85f * 0.85f));
    EXPECT_FLOAT_EQ (output.getSample (1, 0), 0.8f * 0.15f);
    EXPECT_EQ (output.getSample (2, 0), 0.8f) << "a third channel is resampled without tilt";
    // By now the low-pass has settled at 0.8, as 0.85 to the power 200 is about 1e-14. A cleared
    // state would give 0.12 again.
    output = input;
    up->reset();
    up->prepare (test::effectSpec());
    up->process (output);
    EXPECT_NEAR (output.getSample (0, 0), 0.8f, 1e-6f) << "the state runs on across calls, reset and prepare";

    // Shifting down outputs the input minus the low-pass, here with a step of 0.075: 0.8 - 0.06 =
    // 0.74 at first, then fading out as the low-pass catches up.
    auto down = makeShift (-5.0f, { { "formant", 0.5f } });
    output = input;
    down->process (output);
    EXPECT_FLOAT_EQ (output.getSample (0, 0), 0.8f - 0.8f * 0.075f) << "what the low-pass leaves out";
    EXPECT_NEAR (output.getSample (0, 199), 0.0f, 1e-6f);
    EXPECT_EQ (output.getSample (2, 100), 0.8f);
}

} // namespace
} // namespace tx5::tx4juce
