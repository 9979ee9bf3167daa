/*
 * Checks BandProcessor's band shaping and its envelope with small signals whose result can be
 * worked out by hand. The shaping tests pass a band, its edges in Hz and a set of settings to
 * processBand, then compare the returned buffer with the input, with known values or with the
 * static filters run one after the other. The envelope test calls computeEnvelope directly. Each
 * test builds its own signals and shares no state with the others.
 */
#include "patterns/BandProcessor.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

using Settings = BandProcessor::BandSettings;

// The filters work in place, so a copy is filtered and returned; the input stays usable as the
// reference and calls can be nested.
juce::AudioBuffer<float> filtered (const juce::AudioBuffer<float>& input, bool highPass, float cutoff)
{
    auto copy = input;
    if (highPass)
        BandProcessor::applyHighPass (copy, cutoff, 44100.0);
    else
        BandProcessor::applyLowPass (copy, cutoff, 44100.0);
    return copy;
}

TEST (BandProcessorShaping, NeutralSettingsGiveACopyAndTheBandIsNeverChanged)
{
    // The capture has to exist before the processor, whose constructor writes the line checked
    // below.
    test::LogCapture log;
    const BandProcessor processor;
    EXPECT_TRUE (log.contains ("[BandProcessor] Initialized"));

    const auto band = test::makeSine (300.0, 44100.0, 0.1, 2);
    const auto before = band;
    // Amounts this small count as none: a trim of 0.001 would otherwise move the low edge to 100.9
    // Hz, and the filtered samples would no longer equal the input.
    Settings almost;
    almost.lowCut = 0.001f;
    almost.highCut = 0.001f;
    almost.floor = 0.4f; // gates off
    almost.ceil = 0.1f;
    almost.transientBoostDb = 0.1f;
    EXPECT_TRUE (test::sameSamples (processor.processBand (band, 44100.0, 100.0f, 1000.0f, almost), band));

    Settings all;
    all.lowCut = 0.2f;
    all.highCut = 0.2f;
    all.transientBoostDb = 12.0f;
    all.floorEnabled = true;
    all.floor = 0.05f;
    processor.processBand (band, 44100.0, 100.0f, 1000.0f, all);
    EXPECT_TRUE (test::sameSamples (band, before));
    EXPECT_EQ (processor.processBand (juce::AudioBuffer<float> (2, 0), 44100.0, 0.0f, 100.0f, all).getNumChannels(), 2);
}

TEST (BandProcessorShaping, TrimsAreFractionsOfTheBandWidthAppliedHighPassFirst)
{
    const BandProcessor processor;
    const auto band = test::makeClicks ({ 0.01, 0.05 }, 44100.0, 0.1, 1, 0.9f, 32);
    Settings trims;
    trims.lowCut = 0.25f;  // 100 + 0.25 x 900
    trims.highCut = 0.5f;  // 1000 - 0.5 x 900
    // Both trims are fractions of the untouched 900 Hz width. Were the second taken from the
    // narrowed band, the upper cutoff would be 1000 - 0.5 x 675 = 662.5 Hz instead of 550 Hz.
    const auto expected = filtered (filtered (band, true, 325.0f), false, 550.0f);
    EXPECT_TRUE (test::sameSamples (processor.processBand (band, 44100.0, 100.0f, 1000.0f, trims), expected));
}

TEST (BandProcessorShaping, FiltersPassAndStopAroundTheCutoffKeptWithinTwentyHertzAndPointFourFiveOfTheRate)
{
    const auto low = test::makeSine (60.0, 44100.0, 0.5);
    const auto high = test::makeSine (8000.0, 44100.0, 0.5);
    // Measures the second half of the 22050 samples, past the filter's start-up transient.
    const auto level = [] (const juce::AudioBuffer<float>& audio) { return audio.getRMSLevel (0, 11025, 11025); };
    // The limits ask for more than a first-order slope, which would leave about 60 / 1000 = 0.06
    // of the low tone and 1000 / 8000 = 0.125 of the high one; second order leaves about 0.004 and
    // 0.016.
    EXPECT_LT (level (filtered (low, true, 1000.0f)), 0.01f * level (low));
    EXPECT_NEAR (level (filtered (high, true, 1000.0f)), level (high), 0.01f * level (high));
    EXPECT_LT (level (filtered (high, false, 1000.0f)), 0.02f * level (high));
    EXPECT_NEAR (level (filtered (low, false, 1000.0f)), level (low), 0.01f * level (low));

    EXPECT_TRUE (test::sameSamples (filtered (high, true, 5.0f), filtered (high, true, 20.0f)));
    EXPECT_TRUE (test::sameSamples (filtered (high, false, 30000.0f), filtered (high, false, 19845.0f)));
    // 19000 Hz lies under the limit of 19845 Hz and is used as given, which also shows that the
    // comparison can tell two cutoffs apart.
    EXPECT_FALSE (test::sameSamples (filtered (high, false, 19000.0f), filtered (high, false, 19845.0f)));
}

TEST (BandProcessorShaping, AFloorAndACeilingRemoveSamplesOutsideTheirLevel)
{
    const BandProcessor processor;
    juce::AudioBuffer<float> band (2, 6);
    const float values[] = { 0.05f, -0.2f, 0.5f, -0.8f, 0.95f, 0.0f };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 6; ++i)
            band.setSample (c, i, values[i]);

    struct Case
    {
        bool floorOn;
        float floor;
        bool ceilOn;
        float ceil;
        std::vector<float> kept;
    };
    // Levels are compared by magnitude, so -0.2 falls under a floor of 0.3 and -0.8 over a ceiling
    // of 0.6. The second row sets a floor but leaves it switched off: 0.05 survives.
    const Case cases[] = {
        { true, 0.3f, false, 1.0f, { 0.0f, 0.0f, 0.5f, -0.8f, 0.95f, 0.0f } },
        { false, 0.3f, true, 0.6f, { 0.05f, -0.2f, 0.5f, 0.0f, 0.0f, 0.0f } },
        { true, 0.1f, true, 0.9f, { 0.0f, -0.2f, 0.5f, -0.8f, 0.0f, 0.0f } },
        { true, 1.0f, false, 1.0f, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },  // above the peak
        { false, 0.0f, true, 0.01f, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } }, // below every sample
    };
    for (const auto& test : cases)
    {
        Settings settings;
        settings.floorEnabled = test.floorOn;
        settings.floor = test.floor;
        settings.ceilEnabled = test.ceilOn;
        settings.ceil = test.ceil;
        // The edges span the whole spectrum and the trims stay at their defaults, so kept samples
        // must come back exactly.
        const auto out = processor.processBand (band, 44100.0, 0.0f, 22050.0f, settings);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ (out.getSample (c, i), test.kept[(size_t) i]) << test.floor << " " << test.ceil << " " << i;
    }
}

TEST (BandProcessorShaping, TheTransientBoostLiftsOnsetsAndLeavesSteadyLevels)
{
    const BandProcessor processor;
    juce::AudioBuffer<float> band (1, 44100);
    for (int i = 0; i < 44100; ++i)
        band.setSample (0, i, i < 22050 ? 0.1f : 0.5f);
    Settings boost;
    boost.transientBoostDb = 20.0f;
    const auto out = processor.processBand (band, 44100.0, 0.0f, 22050.0f, boost);

    // At the step the sample rises far above the envelope: the full ten-fold gain.
    EXPECT_NEAR (out.getSample (0, 22050), 5.0f, 1e-4f);
    // Once the envelope has caught up the level is kept.
    EXPECT_NEAR (out.getSample (0, 22049), 0.1f, 0.001f);
    EXPECT_NEAR (out.getSample (0, 44099), 0.5f, 0.005f);
    // The first sample of all meets an empty envelope and is raised by the attack's share.
    EXPECT_GT (out.getSample (0, 0), 0.1f);
}

TEST (BandProcessorEnvelope, PeaksOverEqualStretchesCappedAtOne)
{
    juce::AudioBuffer<float> audio (2, 10);
    audio.clear();
    audio.setSample (0, 1, -0.5f);
    audio.setSample (1, 2, 0.7f);
    audio.setSample (0, 7, 2.0f);
    audio.setSample (1, 9, 0.3f);

    // Four points over ten samples give a span of 10 / 4 = 2, so samples 8 and 9 are left out and
    // the 0.3 does not show. Each point is the largest magnitude in either channel: -0.5 counts as
    // 0.5, and 2.0 is capped at 1.
    EXPECT_EQ (BandProcessor::computeEnvelope (audio, 4), (std::vector<float> { 0.5f, 0.7f, 0.0f, 1.0f }));
    EXPECT_EQ (BandProcessor::computeEnvelope (audio, 3), (std::vector<float> { 0.7f, 0.0f, 1.0f })); // span 3
    const auto many = BandProcessor::computeEnvelope (audio, 14); // span 1: zeros past the last sample
    ASSERT_EQ (many.size(), 14u);
    EXPECT_EQ (many[9], 0.3f);
    for (size_t k = 10; k < 14; ++k)
        EXPECT_EQ (many[k], 0.0f);
    EXPECT_TRUE (BandProcessor::computeEnvelope (audio, 0).empty());
    EXPECT_EQ (BandProcessor::computeEnvelope (juce::AudioBuffer<float> (1, 0), 5), std::vector<float> (5, 0.0f));
}

} // namespace
} // namespace tx5
