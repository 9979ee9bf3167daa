/*
 * Drives the three dynamics processors through setParameter, setEnabled and process, and compares
 * the result with levels worked out by hand. The compressor and limiter tests run a long signal
 * and read its end, once the gain has settled, while the gate tests check single samples because
 * the gate judges each one alone. The limiter derives its gain from the ceiling, so the order of
 * parameter calls matters there, and the trace shows which values it really stored. Parameters are
 * read back after out-of-range input to pin down clamping.
 */
#include "editor/effects/Dynamics.h"

#include "EffectTestSignals.h"
#include "support/AudioFixtures.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

namespace tx5::tx4juce
{
namespace
{
constexpr double rate = 44100.0;

TEST (CompressorProcessor, SettlesNineDecibelsDownOnAConstantFullScaleInput)
{
    // The buffer holds one second, far longer than the 10 ms default attack, so the last sample
    // shows the settled gain. Feeding it in blocks of 512 also means the envelope has to carry
    // over from one process call to the next.
    CompressorProcessor compressor;
    compressor.prepare (test::effectSpec (rate, 512, 2));
    compressor.setEnabled (true);
    juce::AudioBuffer<float> buffer (2, (int) rate);
    buffer.clear();
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, buffer.getNumSamples());
    test::processInBlocks (compressor, buffer, 512);

    // -12 dB threshold, 4:1: 12 dB over becomes 3 dB over, so 0 dB comes out at -9 dB.
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR (juce::Decibels::gainToDecibels (buffer.getSample (c, buffer.getNumSamples() - 1)), -9.0f, 0.2f);
    EXPECT_NEAR (buffer.getSample (0, buffer.getNumSamples() - 1), 0.355f, 0.01f);
}

// The compressor has no clamping: values far outside a musical range read back exactly as set. The
// first four checks pin the defaults, which the -9 dB result of the test above relies on.
TEST (CompressorProcessor, StoresAnyValueAsGiven)
{
    CompressorProcessor compressor;
    EXPECT_EQ (compressor.getParameter ("threshold"), -12.0f);
    EXPECT_EQ (compressor.getParameter ("ratio"), 4.0f);
    EXPECT_EQ (compressor.getParameter ("attack"), 10.0f);
    EXPECT_EQ (compressor.getParameter ("release"), 100.0f);
    compressor.setParameter ("threshold", -90.0f);
    compressor.setParameter ("ratio", 250.0f);
    compressor.setParameter ("attack", 5000.0f);
    compressor.setParameter ("release", 0.01f);
    EXPECT_EQ (compressor.getParameter ("threshold"), -90.0f);
    EXPECT_EQ (compressor.getParameter ("ratio"), 250.0f);
    EXPECT_EQ (compressor.getParameter ("attack"), 5000.0f);
    EXPECT_EQ (compressor.getParameter ("release"), 0.01f);
}

TEST (CompressorProcessor, ResetClearsTheEnvelopeButKeepsTheSettings)
{
    CompressorProcessor compressor;
    compressor.prepare (test::effectSpec (rate, 512, 1));
    compressor.setParameter ("threshold", -30.0f);
    compressor.setEnabled (true);
    // Half a second at full scale charges the envelope. If reset kept it, the next full-scale
    // sample would sit 30 dB over the threshold and at 4:1 lose up to 22.5 dB, coming out near
    // 0.075 instead of above 0.95.
    auto loud = test::makeSine (200.0, rate, 0.5, 1, 1.0f);
    compressor.process (loud);
    compressor.reset();
    juce::AudioBuffer<float> one (1, 1);
    one.setSample (0, 0, 1.0f);
    compressor.process (one);
    EXPECT_GT (one.getSample (0, 0), 0.95f) << "a cleared envelope does not compress the first sample";
    EXPECT_EQ (compressor.getParameter ("threshold"), -30.0f);
}

// Auto-gain has two rules. Setting auto_gain on gives minus the ceiling, while a later ceiling
// change gives 20 * log10 of a factor, which is 0.7 at -6 dB and so -3.098 dB. A new limiter
// reports auto_gain on but a gain of 0, since nothing has triggered either rule yet.
TEST (LimiterProcessor, AutoGainFollowsTheCeilingAndIsTraced)
{
    test::TraceCapture trace;
    LimiterProcessor limiter;
    EXPECT_EQ (limiter.getParameter ("gain"), 0.0f);
    EXPECT_EQ (limiter.getParameter ("auto_gain"), 1.0f);

    // The switch already reads 1, yet setting it again still computes the gain: the default
    // ceiling of -0.1 dB becomes +0.1 dB. This call adds no trace line, as the list compared below
    // shows.
    limiter.setParameter ("auto_gain", 1.0f);
    EXPECT_FLOAT_EQ (limiter.getParameter ("gain"), 0.1f);

    limiter.setParameter ("ceiling", -6.0f);
    EXPECT_NEAR (limiter.getParameter ("gain"), 20.0f * std::log10 (0.7f), 1e-5f);
    EXPECT_NEAR (limiter.getParameter ("gain"), -3.098f, 0.001f);
    EXPECT_EQ (trace.lines(), (std::vector<std::string> {
                                  "[LIMITER] Ceiling changed: -0.1 -> -6 dB",
                                  "[LIMITER] Auto-gain (inverse): ceiling=-6dB -> gain=-3.09804dB (factor=0.7)" }));

    trace.clear();
    // The ceiling is clamped to -20 before the gain is derived, and the factor of 0.1 corresponds
    // to 20 * log10 (0.1) = -20 dB.
    limiter.setParameter ("ceiling", -25.0f);
    EXPECT_EQ (limiter.getParameter ("ceiling"), -20.0f);
    EXPECT_NEAR (limiter.getParameter ("gain"), -20.0f, 1e-5f) << "the factor stops at 0.1";

    limiter.setParameter ("auto_gain", 0.0f);
    // Drops the lines from the -25 dB step, so that the next comparison sees the ceiling change
    // alone. Its old value is traced as -20, the clamped one, and no auto-gain line follows.
    trace.clear();
    limiter.setParameter ("ceiling", -3.0f);
    EXPECT_EQ (trace.lines(), (std::vector<std::string> { "[LIMITER] Ceiling changed: -20 -> -3 dB" }));
    EXPECT_NEAR (limiter.getParameter ("gain"), -20.0f, 1e-5f) << "manual gain stays without auto-gain";
}

TEST (LimiterProcessor, ClampsManualGainAndRelease)
{
    test::TraceCapture trace;
    LimiterProcessor limiter;
    // Auto-gain is still on by default here, and a manual gain is accepted all the same. The trace
    // reports the stored 20 dB, not the requested 35.
    limiter.setParameter ("gain", 35.0f);
    EXPECT_EQ (limiter.getParameter ("gain"), 20.0f);
    EXPECT_EQ (trace.lines(), (std::vector<std::string> { "[LIMITER] Manual gain set: 20 dB" }));
    limiter.setParameter ("release", 0.0f);
    EXPECT_EQ (limiter.getParameter ("release"), 1.0f);
    limiter.setParameter ("release", 5000.0f);
    EXPECT_EQ (limiter.getParameter ("release"), 1000.0f);
    limiter.setParameter ("ceiling", 3.0f);
    EXPECT_EQ (limiter.getParameter ("ceiling"), 0.0f);
}

// One limiter setup and the peak it may reach. The name becomes the test's suffix, so it may hold
// only letters, digits and underscores.
struct LimiterCase
{
    const char* name;
    float ceilingDb;
    bool autoGainAfterCeiling; // auto_gain switched on after the ceiling: gain = minus the ceiling
    float manualGainDb;        // used when not NaN
    // Linear peak, not dB. The test also demands more than half of it, so a limiter that mutes the
    // signal fails as well.
    float maxPeak;
};

class LimiterOutput : public ::testing::TestWithParam<LimiterCase>
{
};

// The parameters go in as ceiling, switch, manual gain, because each later step replaces the gain
// left by the one before. With auto-gain on by default, the ceiling call alone already sets a
// gain.
TEST_P (LimiterOutput, StaysWithinItsBoundOnAFullScaleSine)
{
    const auto& c = GetParam();
    LimiterProcessor limiter;
    limiter.prepare (test::effectSpec (rate, 512, 2));
    limiter.setParameter ("ceiling", c.ceilingDb);
    if (c.autoGainAfterCeiling)
        limiter.setParameter ("auto_gain", 1.0f);
    // Has to follow the ceiling, since a ceiling change with auto-gain on would overwrite the
    // manual value.
    if (! std::isnan (c.manualGainDb))
        limiter.setParameter ("gain", c.manualGainDb);
    limiter.setEnabled (true);

    // 441 Hz at 44.1 kHz is exactly 100 samples a period, so the sine's true peak falls on a
    // sample in each period.
    auto buffer = test::makeSine (441.0, rate, 1.0, 2, 1.0f);
    test::processInBlocks (limiter, buffer, 512);
    // Only the second half is measured, which leaves half a second for the start-up to die away.
    const auto settled = buffer.getNumSamples() / 2;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto peak = buffer.getMagnitude (ch, settled, buffer.getNumSamples() - settled);
        EXPECT_LE (peak, c.maxPeak + 1e-4f);
        EXPECT_GT (peak, 0.5f * c.maxPeak) << "the limiter still lets the signal through";
    }
}

// Marks a case without a manual gain. It has to be tested with std::isnan, because NaN compares
// unequal even to itself.
const auto nan = std::numeric_limits<float>::quiet_NaN();

// The bounds follow from the gain in force. A gain of -3.098 dB is a factor of 0.7, and -6 dB is
// 0.501, just under 0.502. The two cases with positive gain are held to full scale, 1.0.
INSTANTIATE_TEST_SUITE_P (LimiterProcessor, LimiterOutput,
                          ::testing::Values (LimiterCase { "AutoGainAtMinus6", -6.0f, false, nan, 0.70f },
                                             LimiterCase { "AutoGainSwitchedOnAtMinus6", -6.0f, true, nan, 1.0f },
                                             LimiterCase { "ManualPlus20AtMinus20", -20.0f, false, 20.0f, 1.0f },
                                             LimiterCase { "ManualMinus6", -0.1f, false, -6.0f, 0.502f }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (LimiterProcessor, LeavesAudioAloneUntilPreparedAndNeverTouchesUnpreparedChannels)
{
    LimiterProcessor limiter;
    limiter.setEnabled (true);
    const auto input = test::makeNoise (2, 1024, 1.0f);
    auto unprepared = input;
    // Enabled but not yet prepared: process has to return with the samples untouched.
    limiter.process (unprepared);
    EXPECT_TRUE (test::bitIdentical (unprepared, input));

    limiter.prepare (test::effectSpec (rate, 1024, 2));
    limiter.setParameter ("ceiling", -12.0f);
    // One channel more than the limiter was prepared for. The first must come out clearly lower,
    // the third byte for byte the same.
    const auto wide = test::makeNoise (3, 1024, 1.0f);
    auto output = wide;
    limiter.process (output);
    EXPECT_LT (output.getMagnitude (0, 0, 1024), 0.9f);
    EXPECT_EQ (0, std::memcmp (output.getReadPointer (2), wide.getReadPointer (2), sizeof (float) * 1024))
        << "a channel the limiter was not prepared for passes unchanged";
}

// The gate compares the absolute value of each sample with its threshold, so -0.29 is halved to
// -0.145 while its neighbour 0.3 passes. There is no prepare call: the gate works without one.
TEST (NoiseGateProcessor, ScalesQuietSamplesPerSample)
{
    NoiseGateProcessor gate;
    gate.setEnabled (true);
    juce::AudioBuffer<float> buffer (2, 4);
    const float input[] = { 0.2f, 0.3f, -0.29f, -0.9f };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            buffer.setSample (c, i, input[i]);
    gate.process (buffer);
    const float expected[] = { 0.1f, 0.3f, -0.145f, -0.9f };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ (buffer.getSample (c, i), expected[i]) << c << "/" << i;
}

// The gain for quiet samples is not capped at 1. With reduction 0.1 the step yields 1.45 and beats
// the preservation of 0.1, so 0.2 grows to 0.29. In the other two cases the preservation is larger
// and wins, for example 0.2 * 0.5 = 0.1.
TEST (NoiseGateProcessor, QuietGainIsTheLargerOfPreservationAndTheReductionStep)
{
    struct Case
    {
        float reduction, preservation, expectedGain;
    };
    for (const auto& c : { Case { 3.0f, 0.01f, 0.01f }, Case { 0.1f, 0.1f, 1.45f }, Case { 2.5f, 0.5f, 0.5f } })
    {
        NoiseGateProcessor gate;
        gate.setParameter ("reduction", c.reduction);
        gate.setParameter ("preservation", c.preservation);
        gate.setEnabled (true);
        juce::AudioBuffer<float> buffer (1, 1);
        buffer.setSample (0, 0, 0.2f);
        // Uses the realtime form, whereas the test above uses process; both apply the quiet gain.
        gate.processRealtime (buffer);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.2f * c.expectedGain) << c.reduction << ", " << c.preservation;
    }
}

TEST (NoiseGateProcessor, ClampsItsParameters)
{
    NoiseGateProcessor gate;
    // Parameter id, value given, value stored. Each parameter is pushed past both ends of its
    // range.
    const std::tuple<const char*, float, float> cases[] = {
        { "threshold", 0.0f, 0.01f },     { "threshold", 2.0f, 1.0f },       { "reduction", 9.0f, 3.0f },
        { "reduction", 0.0f, 0.1f },      { "preservation", 1.0f, 0.5f },    { "preservation", 0.0f, 0.01f },
        { "frequency_focus", 5.0f, 3.0f }, { "frequency_focus", 0.0f, 0.1f },
    };
    for (const auto& [id, value, stored] : cases)
    {
        gate.setParameter (id, value);
        EXPECT_FLOAT_EQ (gate.getParameter (id), stored) << id << " " << value;
    }
}

} // namespace
} // namespace tx5::tx4juce
