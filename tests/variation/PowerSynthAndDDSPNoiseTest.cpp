/*
 * Tests two synthesising engines through the same calls: setTarget, optionally a cancel flag, then
 * generate. PowerSynthEngine returns mono sweeps and noise bursts whose lengths depend on the
 * sample rate and not on the target's content, while DDSPNoiseEngine filters noise, shapes it by
 * the target's envelope and takes over its length. Further tests run several engines at low sample
 * rates and hand both engines to the shared checkEngine.
 */
#include "variation/DDSPNoiseEngine.h"
#include "variation/PowerSynthEngine.h"

#include "DynamicTestSignals.h"
#include "EngineCheck.h"
#include "SynthesisTestSignals.h"
#include "core/RandomSeed.h"
#include "variation/PeakGuard.h"
#include "variation/VariationEngineFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>

namespace tx5
{

namespace
{
constexpr double rate = 44100.0;
} // namespace

// A sweep lasts 0.4 s and a burst 0.35 s. At 44100 Hz that is 17640 and 15435 samples; at 22050 Hz
// it is 8820 and 7717.5, which comes out as 7717.
TEST (PowerSynthEngine, SweepsAndBurstsWhateverTheTarget)
{
    struct Case
    {
        const char* name;
        std::optional<double> targetRate; // none: no setTarget
        juce::AudioBuffer<float> target;
        int sweepLength, burstLength;
    };
    juce::AudioBuffer<float> silence (2, 1000);
    silence.clear();
    Case cases[] {
        { "no target", std::nullopt, {}, 17640, 15435 },
        { "empty target", 44100.0, juce::AudioBuffer<float> (2, 0), 17640, 15435 },
        { "silent target at 22050 Hz", 22050.0, silence, 8820, 7717 }, // 0.35 lies just below 7/20 in binary
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PowerSynthEngine engine;
        // With no target set, the lengths have to equal those for 44100 Hz.
        if (c.targetRate)
            engine.setTarget (c.target, *c.targetRate);
        const auto variations = engine.generate (30, std::nullopt, std::nullopt);
        ASSERT_EQ (variations.size(), 30u);
        // Both lengths must turn up among the 30 variations, and no third one.
        std::set<int> lengths;
        for (const auto& v : variations)
        {
            ASSERT_EQ (v.getNumChannels(), 1);
            lengths.insert (v.getNumSamples());
            EXPECT_LE (findPeak (v), 1.0f);
            EXPECT_GT (findPeak (v), 0.1f);
            // A result carries no mark of its kind, so its length is what tells a sweep from a
            // burst.
            if (v.getNumSamples() == c.sweepLength)
            {
                EXPECT_EQ (v.getSample (0, 0), 0.0f) << "a sweep starts at sin (0)";
                // By its last sample a sweep must have decayed to at most e^-8, about 0.00034. The
                // factor 1.0001 leaves room for float rounding.
                EXPECT_LE (std::abs (v.getSample (0, v.getNumSamples() - 1)), std::exp (-8.0f) * 1.0001f);
            }
        }
        EXPECT_EQ (lengths, (std::set<int> { c.sweepLength, c.burstLength }));
    }
}

TEST (PowerSynthEngine, BurstStartsWithItsNoise)
{
    PowerSynthEngine engine;
    // Has to be in scope before the burst is rendered, so that the reference generator below draws
    // the same first number.
    const ScopedRandomSeed seed (77); // the burst's own generator takes 77
    const auto burst = engine.renderNoiseBurst (0.35, 0.8f);
    std::mt19937 reference (77);
    // Keeps the top 24 bits of the draw, which a float holds exactly, and maps them to -1 up to
    // just below 1. A draw of 2^31 becomes 8388608, then 1, then 0.
    const auto noise = (float) (reference() >> 8) * (1.0f / 8388608.0f) - 1.0f;
    // The envelope is still 1 at the first sample, so only the amplitude of 0.8 separates it from
    // the raw noise.
    EXPECT_FLOAT_EQ (burst.getSample (0, 0), noise * 0.8f);
    EXPECT_EQ (burst.getNumSamples(), 15435);
    EXPECT_LT (std::abs (burst.getSample (0, 15434)), std::exp (-10.0f) * 1.0001f);
}

// The index wraps after three cutoffs, so variation 3 sounds like variation 0 in its filtering.
TEST (DDSPNoiseEngine, CutoffsCycle)
{
    const double expected[] { 1000.0, 2500.0, 4000.0, 1000.0, 2500.0, 4000.0 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (DDSPNoiseEngine::cutoffFor (i), expected[i]);
}

TEST (DDSPNoiseEngine, DarkLeftBrightRightUnderTheTargetsEnvelope)
{
    // White noise has about equal power at every frequency, so a large ratio between two bands
    // must come from the engine's filters and not from the target.
    const auto target = test::whiteNoise (2, 44100, 0.5f);
    DDSPNoiseEngine engine;
    engine.setTarget (target, rate);
    const auto variations = engine.generate (4, std::nullopt, std::nullopt);
    ASSERT_EQ (variations.size(), 4u);
    for (const auto& v : variations)
    {
        EXPECT_EQ (v.getNumChannels(), 2);
        EXPECT_EQ (v.getNumSamples(), 44100);
        EXPECT_GT (test::bandPower (v, 0, 300.0, rate), 30.0 * test::bandPower (v, 0, 12000.0, rate)) << "left low-passed";
        EXPECT_GT (test::bandPower (v, 1, 12000.0, rate), 10.0 * test::bandPower (v, 1, 100.0, rate)) << "right high-passed";
    }
    // 1000 Hz, then 4000 Hz, then 1000 Hz again on the left.
    const auto at3k = [&variations] (int i) { return test::bandPower (variations[(size_t) i], 0, 3000.0, rate); };
    EXPECT_GT (at3k (2), 4.0 * at3k (0));
    EXPECT_GT (at3k (2), 4.0 * at3k (3));

    // A mono target leaves no right channel for the bright part, so the single output channel must
    // be the low-passed one.
    juce::AudioBuffer<float> mono (1, 44100);
    mono.copyFrom (0, 0, target, 0, 0, 44100);
    DDSPNoiseEngine monoEngine;
    monoEngine.setTarget (mono, rate);
    const auto monoVariation = monoEngine.generate (1, std::nullopt, std::nullopt);
    ASSERT_EQ (monoVariation.size(), 1u);
    EXPECT_EQ (monoVariation[0].getNumChannels(), 1);
    EXPECT_GT (test::bandPower (monoVariation[0], 0, 300.0, rate), 30.0 * test::bandPower (monoVariation[0], 0, 12000.0, rate));
}

TEST (DDSPNoiseEngine, SilenceAndEmptyTargets)
{
    juce::AudioBuffer<float> silence (2, 3000);
    silence.clear();
    DDSPNoiseEngine silent;
    silent.setTarget (silence, rate);
    for (const auto& v : silent.generate (3, std::nullopt, std::nullopt))
        EXPECT_TRUE (test::isSilent (v));

    DDSPNoiseEngine empty;
    // A target without channels gives an empty envelope, yet generate still delivers the requested
    // count, each a single sample in one channel.
    empty.setTarget (juce::AudioBuffer<float> (0, 0), rate);
    EXPECT_TRUE (empty.getTargetEnvelope().empty());
    const auto variations = empty.generate (3, std::nullopt, std::nullopt);
    ASSERT_EQ (variations.size(), 3u);
    for (const auto& v : variations)
    {
        EXPECT_EQ (v.getNumChannels(), 1);
        EXPECT_EQ (v.getNumSamples(), 1);
    }

    std::atomic<bool> cancelled { true };
    // The engine gets a pointer, so the flag has to stay alive for as long as generate may be
    // called with it.
    empty.setCancelFlag (&cancelled);
    EXPECT_TRUE (empty.generate (3, std::nullopt, std::nullopt).empty());
    // A negative count throws even while the flag is set, so cancelling does not hide a bad
    // argument.
    EXPECT_THROW (empty.generate (-2, std::nullopt, std::nullopt), std::length_error);
}

TEST (SynthesisEngines, LowRatesStayFinite)
{
    // Cutoffs up to 8 kHz and the 4 kHz band and cutoff reach Nyquist at these rates.
    for (const auto* name : { "direct_morph", "spectral_clone", "ddsp_noise" })
        for (const auto sampleRate : { 8000.0, 16000.0 })
        {
            SCOPED_TRACE (std::string (name) + " at " + std::to_string (sampleRate));
            // The lookup result is dereferenced directly, so the names listed above must be ones
            // that findVariationEngineId knows.
            auto engine = createVariationEngine (*findVariationEngineId (name));
            engine->setTarget (test::whiteNoise (2, 4000, 0.5f), sampleRate);
            // Six variations take ddsp_noise through its three cutoffs twice.
            for (const auto& v : engine->generate (6, std::nullopt, std::nullopt))
            {
                const auto peak = findPeak (v);
                EXPECT_TRUE (std::isfinite (peak));
                EXPECT_LE (peak, 0.95f);
                EXPECT_GT (peak, 0.0f);
            }
        }
}

TEST (EngineCheck, PowerSynthEngine)
{
    test::EngineExpectations expected;
    expected.engineName = "power_synth";
    expected.target = test::makeKick (rate, 0.2, 2);
    expected.count = 8;
    expected.channels = 1;
    // The lower bound is the burst length and the upper one the sweep length, because a batch can
    // hold both. The target's length plays no part, and neither do its channels: the output is
    // mono.
    expected.length = 15435;
    expected.maxLength = 17640;
    expected.peakLimit = 1.0f;
    test::checkEngine (expected);
}

TEST (EngineCheck, DDSPNoiseEngine)
{
    test::EngineExpectations expected;
    expected.engineName = "ddsp_noise";
    expected.target = test::makeKick (rate, 0.3, 2);
    expected.count = 6;
    expected.channels = 2;
    // Unlike the power synth, this engine follows its target, so the expected length is read from
    // the buffer and needs no change when the kick does.
    expected.length = expected.target.getNumSamples();
    test::checkEngine (expected);
}

} // namespace tx5
