/*
 * Tests an engine that moves a target between a low-passed and a high-passed sound and reshapes
 * its level envelope. The first test compares the static envelope analysis, and that of a second
 * engine, with RMS values worked out here from a ramp. The tests after it get their engine from
 * makeEngine, which sets the target first, and then call generate, renderMorph or reshapeEnvelope.
 * The last one only fills in expectations and leaves the work to the shared checkEngine.
 */
#include "variation/DirectMorphEngine.h"

#include "DynamicTestSignals.h"
#include "EngineCheck.h"
#include "SynthesisTestSignals.h"
#include "variation/DDSPNoiseEngine.h"
#include "variation/PeakGuard.h"
#include "variation/SynthesisSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tx5
{

namespace
{
constexpr double rate = 44100.0;

// A ramp from 0 to 1 over the length.
juce::AudioBuffer<float> ramp (int samples)
{
    juce::AudioBuffer<float> buffer (1, samples);
    for (int i = 0; i < samples; ++i)
        buffer.setSample (0, i, (float) i / (float) samples);
    return buffer;
}

// Reads channel 0 alone over the half-open range [from, to). The range must hold at least one
// sample, as its length is the divisor.
double rmsOf (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
    return std::sqrt (sum / (to - from));
}

std::unique_ptr<DirectMorphEngine> makeEngine (const juce::AudioBuffer<float>& target, double sampleRate = rate)
{
    auto engine = std::make_unique<DirectMorphEngine>();
    engine->setTarget (target, sampleRate);
    return engine;
}
} // namespace

TEST (DirectMorphEnvelope, WindowAndHopOfBothFollowers)
{
    struct Case
    {
        const char* user;
        std::function<std::vector<float> (const juce::AudioBuffer<float>&)> follow;
        int window, hop;
    };
    // In both rows the hop is half the window. For the first, 0.005 s at 44100 Hz is 220.5
    // samples, cut to a window of 220 and a hop of 110.
    const Case cases[] {
        { "direct morph", [] (const auto& b) { return DirectMorphEngine::analyseEnvelope (b, rate, 0.005, 1024); }, 220, 110 },
        { "ddsp noise", [] (const auto& b) { return DDSPNoiseEngine::analyseEnvelope (b, rate); }, 132, 66 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.user);
        const auto oneHop = c.follow (ramp (c.hop));
        ASSERT_EQ ((int) oneHop.size(), c.hop);
        EXPECT_EQ (oneHop.front(), oneHop.back()) << "one frame: a constant envelope";
        EXPECT_NEAR (oneHop.front(), rmsOf (ramp (c.hop), 0, c.hop), 1e-6);

        // Three frames, spread evenly by index: the first at sample 0, the second in the middle, the last at the end.
        const auto n = 2 * c.hop + 10;
        // For the first case n is 230, so frames start at 0, 110 and 220 and the last one covers
        // only 10 samples.
        const auto target = ramp (n);
        const auto envelope = c.follow (target);
        EXPECT_NEAR (envelope.front(), rmsOf (target, 0, c.window), 1e-6);
        // The short last frame is averaged over the samples it has. Dividing by the full window
        // would give a far lower level at the end.
        EXPECT_NEAR (envelope.back(), rmsOf (target, 2 * c.hop, n), 1e-6);
        // With 230 samples the middle lies at 114.5, but the index is cut to 114. The value is
        // therefore slightly off the second frame's, hence the wider tolerance.
        EXPECT_NEAR (envelope[(size_t) (n - 1) / 2], rmsOf (target, c.hop, std::min (n, c.hop + c.window)), 5e-3);
    }
    EXPECT_TRUE (DirectMorphEngine::analyseEnvelope (juce::AudioBuffer<float> (2, 0), rate, 0.005, 1024).empty());
}

TEST (DirectMorphEngine, ShapesAndCounts)
{
    const auto kick = test::makeKick (rate, 0.2, 2);
    const auto engine = makeEngine (kick);
    const auto variations = engine->generate (5, 0.5f, 0.5f);
    ASSERT_EQ (variations.size(), 5u);
    for (const auto& v : variations)
    {
        EXPECT_EQ (v.getNumChannels(), 2);
        EXPECT_EQ (v.getNumSamples(), kick.getNumSamples());
        EXPECT_LE (findPeak (v), 0.95f);
    }

    EXPECT_TRUE (engine->generate (0, std::nullopt, std::nullopt).empty());
    EXPECT_THROW (engine->generate (-1, std::nullopt, std::nullopt), std::length_error);

    // The flag is already set when generate starts, so a cancelled run gives no buffers at all
    // rather than three silent ones.
    std::atomic<bool> cancelled { true };
    engine->setCancelFlag (&cancelled);
    EXPECT_TRUE (engine->generate (3, std::nullopt, std::nullopt).empty());

    // A target without samples still yields the count asked for, each with the target's channels,
    // so callers can rely on the number of results.
    const auto empty = makeEngine (juce::AudioBuffer<float> (2, 0))->generate (2, std::nullopt, std::nullopt);
    ASSERT_EQ (empty.size(), 2u);
    EXPECT_EQ (empty[0].getNumSamples(), 0);
    EXPECT_EQ (empty[0].getNumChannels(), 2);

    const auto none = makeEngine (juce::AudioBuffer<float> (0, 100))->generate (1, std::nullopt, std::nullopt);
    ASSERT_EQ (none.size(), 1u);
    EXPECT_EQ (none[0].getNumChannels(), 0);
}

TEST (DirectMorphEngine, SilenceStaysSilent)
{
    juce::AudioBuffer<float> silence (2, 4000);
    silence.clear();
    for (const auto& v : makeEngine (silence)->generate (4, std::nullopt, std::nullopt))
        EXPECT_TRUE (test::isSilent (v));
}

TEST (DirectMorphEngine, MorphMovesFromLowPassToHighPass)
{
    // White noise has about the same power at every frequency, so a difference between two bands
    // comes from the morph's filtering.
    const auto noise = test::whiteNoise (1, 44100, 0.3f);
    const auto engine = makeEngine (noise);

    const auto dark = engine->renderMorph (0.0001f, 0.0f);
    EXPECT_GT (test::bandPower (dark, 0, 100.0, rate), 100.0 * test::bandPower (dark, 0, 2000.0, rate));
    EXPECT_GT (test::bandPower (dark, 0, 150.0, rate), 3.0 * test::bandPower (dark, 0, 400.0, rate)) << "cut near 200 Hz";

    const auto bright = engine->renderMorph (0.9999f, 0.0f);
    EXPECT_GT (test::bandPower (bright, 0, 15000.0, rate), 100.0 * test::bandPower (bright, 0, 1000.0, rate));
    EXPECT_GT (test::bandPower (bright, 0, 12000.0, rate), 3.0 * test::bandPower (bright, 0, 4000.0, rate)) << "cut near 8 kHz";
}

TEST (DirectMorphEngine, ReshapingKeepsThePeakOfTheEnvelope)
{
    // A slow rise to sample 3000 and a fall to the end, so the envelope's peak lies inside.
    juce::AudioBuffer<float> hit (1, 8000);
    // The sign flips on every sample while the size follows the ramp: 0.4 at sample 1500, 0.8 at
    // 3000 and 0.16 at 7000.
    for (int i = 0; i < 8000; ++i)
        hit.setSample (0, i, (i % 2 == 0 ? 1.0f : -1.0f) * (i < 3000 ? 0.8f * i / 3000.0f : 0.8f * (8000 - i) / 5000.0f));
    const auto engine = makeEngine (hit);
    const auto& envelope = engine->getTargetEnvelope();
    // The peak is taken from the engine's own envelope and not assumed to be sample 3000, because
    // reshaping pivots on the envelope's maximum.
    const auto peak = (int) (std::max_element (envelope.begin(), envelope.end()) - envelope.begin());

    juce::AudioBuffer<float> shaped;
    shaped.makeCopyOf (hit);
    engine->reshapeEnvelope (shaped, 2.0f, 0.5f);
    EXPECT_NEAR (shaped.getSample (0, peak), hit.getSample (0, peak), 1e-5f);
    EXPECT_LT (std::abs (shaped.getSample (0, peak / 2)), std::abs (hit.getSample (0, peak / 2))) << "sharper attack";
    EXPECT_GT (std::abs (shaped.getSample (0, 7000)), std::abs (hit.getSample (0, 7000))) << "longer tail";

    juce::AudioBuffer<float> unchanged;
    unchanged.makeCopyOf (hit);
    engine->reshapeEnvelope (unchanged, 1.0f, 1.0f);
    // The odd step visits even and odd samples in turn, so both signs of the signal are compared.
    for (int i = 0; i < 8000; i += 97)
        ASSERT_NEAR (unchanged.getSample (0, i), hit.getSample (0, i), 1e-5f);
}

TEST (EngineCheck, DirectMorphEngine)
{
    test::EngineExpectations expected;
    expected.engineName = "direct_morph";
    expected.target = test::makeKick (rate, 0.3, 2);
    expected.count = 6;
    expected.channels = 2;
    // maxLength keeps its default of 0, which makes checkEngine ask for exactly this length.
    expected.length = expected.target.getNumSamples();
    // The reshaped envelope keeps each segment's maximum: the morph starts where the kick's attack does.
    expected.attackWindow = test::attackOf (expected.target, rate);
    test::checkEngine (expected);
}

} // namespace tx5
