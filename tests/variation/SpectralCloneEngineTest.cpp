/*
 * Runs the engine on awkward and ordinary targets and judges the result by shape, peak, RMS and
 * power around chosen frequencies, not by exact samples. A target is set first; after that the
 * band profile is measured or a list of variations generated. White noise comes from a fixed seed,
 * and the low hit is computed from two sines. The last test fills in a record of expectations and
 * leaves the asserting to the shared engine check.
 */
#include "variation/SpectralCloneEngine.h"

#include "EngineCheck.h"
#include "SynthesisTestSignals.h"
#include "core/RandomSeed.h"
#include "variation/PeakGuard.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tx5
{

namespace
{
constexpr double rate = 22050.0;

std::unique_ptr<SpectralCloneEngine> makeEngine (const juce::AudioBuffer<float>& target, double sampleRate = rate)
{
    auto engine = std::make_unique<SpectralCloneEngine>();
    engine->setTarget (target, sampleRate);
    return engine;
}

// An ASSERT leaves just this helper, so after a wrong size the calling test still goes on.
void expectFlat (const std::vector<float>& profile)
{
    ASSERT_EQ (profile.size(), 8u);
    for (const auto value : profile)
        EXPECT_FLOAT_EQ (value, 1.0f);
}

// The index of the largest band of a profile.
int loudestBand (const std::vector<float>& profile)
{
    // On equal bands the first one wins, so a flat profile gives 0, and so does an empty one.
    return (int) (std::max_element (profile.begin(), profile.end()) - profile.begin());
}
} // namespace

TEST (SpectralCloneEngine, DegenerateTargetsGiveAFlatProfileAndStillMakeNoise)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> target;
        // The shape the variations must have, which differs from the target's when that is empty:
        // no samples becomes 1 sample, no channels becomes 1 channel of the target's 500 samples.
        int channels, length;
    };
    juce::AudioBuffer<float> silence (2, 3000);
    // AudioBuffer leaves new samples uninitialised, so silence has to be written.
    silence.clear();
    Case cases[] {
        { "no samples", juce::AudioBuffer<float> (2, 0), 2, 1 },
        { "no channels", juce::AudioBuffer<float> (0, 500), 1, 500 },
        { "silence", silence, 2, 3000 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto engine = makeEngine (c.target);
        expectFlat (engine->measureBandProfile (c.target));
        const auto variations = engine->generate (3, std::nullopt, std::nullopt);
        ASSERT_EQ (variations.size(), 3u);
        for (const auto& v : variations)
        {
            EXPECT_EQ (v.getNumChannels(), c.channels);
            EXPECT_EQ (v.getNumSamples(), c.length);
            if (c.length > 1)
            {
                EXPECT_GT (findPeak (v), 0.01f) << "band noise whatever the target's level";
            }
        }
    }
    EXPECT_EQ (makeEngine (silence)->getBandCentres(),
               (std::vector<float> { 120.0f, 200.0f, 330.0f, 550.0f, 900.0f, 1500.0f, 2500.0f, 4000.0f }));
}

TEST (SpectralCloneEngine, LowHitGivesLowVariations)
{
    // 90 Hz and 170 Hz under a slow decay: energy below 200 Hz.
    juce::AudioBuffer<float> hit (1, 22050);
    for (int i = 0; i < hit.getNumSamples(); ++i)
    {
        const auto t = i / rate;
        hit.setSample (0, i, (float) (std::exp (-3.0 * t) * (0.4 * std::sin (juce::MathConstants<double>::twoPi * 90.0 * t)
                                                              + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 170.0 * t))));
    }
    const auto engine = makeEngine (hit);
    // Indices 0 and 1 are the bands at 120 and 200 Hz.
    EXPECT_LE (loudestBand (engine->measureBandProfile (hit)), 1);
    // Every band has a 0 dB peak at its centre, so the level there is the band's gain.
    const ScopedRandomSeed seed (5);
    for (const auto& v : engine->generate (3, std::nullopt, std::nullopt))
        for (const auto low : { 120.0, 200.0 })
        {
            // bandPower sums bins up to 50 Hz either side, so 120 covers 70 to 170 Hz. The ratios
            // are of power: 10 times is 10 dB.
            EXPECT_GT (test::bandPower (v, 0, low, rate), 3.0 * test::bandPower (v, 0, 900.0, rate)) << low;
            for (const auto high : { 1500.0, 2500.0, 4000.0 })
                EXPECT_GT (test::bandPower (v, 0, low, rate), 10.0 * test::bandPower (v, 0, high, rate)) << low << " " << high;
        }
}

TEST (SpectralCloneEngine, GuardedLevelAndNoDecay)
{
    const auto target = test::whiteNoise (2, 22050, 0.5f);
    const auto variations = makeEngine (target)->generate (4, std::nullopt, std::nullopt);
    ASSERT_EQ (variations.size(), 4u);
    for (const auto& v : variations)
    {
        // Eight bands of full-scale noise always mix above 0.95 over a second.
        EXPECT_NEAR (findPeak (v), 0.8f, 1e-6f);
        // 2205 of the 22050 samples; comparing the first and last tenth shows whether the level
        // falls over time.
        const auto tenth = v.getNumSamples() / 10;
        const auto start = v.getRMSLevel (0, 0, tenth);
        const auto end = v.getRMSLevel (0, v.getNumSamples() - tenth, tenth);
        EXPECT_NEAR (end / start, 1.0f, 0.2f);
    }
}

TEST (EngineCheck, SpectralCloneEngine)
{
    test::EngineExpectations expected;
    expected.engineName = "spectral_clone";
    expected.sampleRate = rate;
    expected.target = test::whiteNoise (2, 6000, 0.4f);
    expected.count = 4;
    expected.channels = 2;
    expected.length = 6000;
    test::checkEngine (expected);
}

} // namespace tx5
