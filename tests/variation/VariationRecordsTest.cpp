/*
 * Checks the plain records and helpers behind the variation engines: effect switches and job
 * defaults, the engine name table, reading a buffer at fractional positions, and repeatable seeds.
 * Apart from the settings set and the test seeds, the inputs are small literals, so the expected
 * values can be worked out by hand. No event bus or file is involved.
 */
#include "variation/EngineSeed.h"
#include "variation/SimpleVariationEngine.h"
#include "variation/VariationEngineId.h"
#include "variation/VariationJob.h"

#include "VariationTestSupport.h"

#include <gtest/gtest.h>

namespace tx5
{

TEST (VariationRecords, DefaultsHaveEverySwitchOnAndTheDocumentedJob)
{
    const EffectToggles toggles;
    // A switch added to or taken from the table changes this count. Each entry pairs a settings
    // key with a member pointer, through which the loop reads the field.
    EXPECT_EQ (EffectToggles::switches().size(), 25u);
    for (const auto& entry : EffectToggles::switches())
        EXPECT_TRUE (toggles.*entry.field) << entry.key;
    // The reverb mix is a number, not a switch, so it is checked apart from the table.
    EXPECT_DOUBLE_EQ (toggles.impactReverbMix, 0.35);

    const VariationJob job;
    EXPECT_EQ (job.sampleIndex, -1);
    EXPECT_EQ (job.engine, "simple");
    EXPECT_EQ (job.count, 10);
    // These are the bare record's values; VariationService holds 1.0 for both when there is no
    // settings file.
    EXPECT_FLOAT_EQ (job.mutationRate, 0.8f);
    EXPECT_FLOAT_EQ (job.mutationStrength, 0.3f);
    EXPECT_TRUE (job.preserveADSR);
    EXPECT_TRUE (job.samplePath.isEmpty());
    EXPECT_TRUE (job.sessionId.isEmpty());
    EXPECT_TRUE (job.params.isEmpty());
}

TEST (VariationRecords, TogglesReadTheirOwnKeysWithDefaults)
{
    juce::PropertySet settings;
    settings.setValue ("dynamic_effect_reverse", false);
    settings.setValue ("impact_effect_swell", false);
    settings.setValue ("intelligent_normalization", false);
    settings.setValue ("impact_reverb_mix", 0.5);

    const auto toggles = EffectToggles::fromSettings (settings);
    EXPECT_FALSE (toggles.dynamicReverse);
    EXPECT_FALSE (toggles.impactSwell);
    EXPECT_FALSE (toggles.intelligentNormalization);
    // No key was set for this switch or the next, so they keep their default of on.
    EXPECT_TRUE (toggles.dynamicPitchShift);
    EXPECT_TRUE (toggles.creativeDelay);
    EXPECT_DOUBLE_EQ (toggles.impactReverbMix, 0.5);
}

TEST (VariationEngineIds, NamesRoundTripAndUnknownTextsAreSimple)
{
    const char* names[] = { "simple", "creative", "dynamic", "impact", "direct_morph", "spectral_clone", "power_synth", "ddsp_noise" };
    // The cast ties each name to its number, so reordering the enum breaks this test.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (variationEngineIdToString ((VariationEngineId) i), names[i]);
        EXPECT_EQ (variationEngineFromString (names[i]), (VariationEngineId) i);
    }
    EXPECT_EQ (variationEngineIdToString ((VariationEngineId) 8), "simple");
    EXPECT_EQ (variationEngineIdToString ((VariationEngineId) -1), "simple");
    EXPECT_EQ (variationEngineFromString ("Impact"), VariationEngineId::simple);
    EXPECT_EQ (variationEngineFromString (""), VariationEngineId::simple);
    // This lookup reports an unknown name as empty, where variationEngineFromString hides it
    // behind simple.
    EXPECT_FALSE (findVariationEngineId ("Simple").has_value());
    EXPECT_FALSE (findVariationEngineId ("").has_value());
}

TEST (ReadBufferAtPositions, InterpolatesAndClampsAtBothEnds)
{
    constexpr int n = 8;
    std::vector<float> ramp;
    // Sample k has the value k, so a result shows directly which position was read: 2.25 comes
    // from 0.75 * 2 + 0.25 * 3.
    for (int k = 0; k < n; ++k)
        ramp.push_back ((float) k);
    const auto source = test::makeBuffer (ramp, 2);
    const SimpleVariationEngine engine;

    const auto result = engine.readBufferAtPositions (source, { -3.0, 0.0, 2.25, n + 5.0, 5.0, std::nan ("") });
    ASSERT_EQ (result.getNumChannels(), 2);
    ASSERT_EQ (result.getNumSamples(), 6);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_FLOAT_EQ (result.getSample (c, 0), 0.0f);
        EXPECT_FLOAT_EQ (result.getSample (c, 1), 0.0f);
        EXPECT_FLOAT_EQ (result.getSample (c, 2), 2.25f);
        // Position 13 is pulled back to 6.999, just short of the last sample, so there is still a
        // right-hand neighbour to interpolate with.
        EXPECT_FLOAT_EQ (result.getSample (c, 3), (float) (n - 1.001));
        EXPECT_FLOAT_EQ (result.getSample (c, 4), 5.0f) << "an integral position reads its sample exactly";
        EXPECT_FLOAT_EQ (result.getSample (c, 5), 0.0f) << "a NaN position reads sample 0";
    }

    const auto none = engine.readBufferAtPositions (source, {});
    EXPECT_EQ (none.getNumChannels(), 2);
    EXPECT_EQ (none.getNumSamples(), 0);
}

TEST (ReadBufferAtPositions, SourcesTooShortToInterpolate)
{
    const SimpleVariationEngine engine;
    // With nothing to read, the result is still as long as the list of positions, filled with
    // zeros.
    const auto silent = engine.readBufferAtPositions (juce::AudioBuffer<float> (2, 0), { 0.0, 3.5 });
    ASSERT_EQ (silent.getNumSamples(), 2);
    EXPECT_EQ (silent.getMagnitude (0, 2), 0.0f);

    // A lone sample has no neighbour, so it answers for positions before, on and after it.
    const auto single = engine.readBufferAtPositions (test::makeBuffer ({ 0.25f }), { -1.0, 0.0, 7.5 });
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ (single.getSample (0, k), 0.25f);
}

TEST (EngineSeed, AFixedSeedRepeatsItsSequenceAndReseedsSharedGenerators)
{
    // Outlives the three seed scopes below, so equal sequences show that a new scoped seed also
    // restarts a generator that was already in use.
    SharedEngineGenerator shared;
    auto draw = [&shared]
    {
        // Values 0 to 2 are seeds and 3 and 4 come from the shared generator. The order of the
        // draws matters, since the sequences are compared element by element.
        std::vector<std::uint32_t> values { randomDeviceSeed(), randomDeviceSeed(), randomDeviceSeed() };
        values.push_back (shared.next());
        values.push_back (shared.next());
        return values;
    };

    std::vector<std::uint32_t> first, second, other;
    {
        const ScopedRandomSeed seed (7);
        first = draw();
    }
    {
        const ScopedRandomSeed seed (7);
        second = draw();
    }
    {
        const ScopedRandomSeed seed (8);
        other = draw();
    }
    EXPECT_EQ (first, second);
    EXPECT_NE (first, other);
    EXPECT_NE (first[0], first[1]) << "successive seeds differ";
    EXPECT_NE (first[3], first[4]);
}

} // namespace tx5
