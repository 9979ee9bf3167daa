/*
 * Tests SimpleVariationEngine and the Genome that supplies its parameters. The engine takes a
 * target and optional overrides, and generate then mutates values, lays the overrides on top, runs
 * the processing stages and ends with a peak guard. Most tests set the mutation rate to 0, so that
 * one override isolates one stage and its samples can be worked out by hand. The others cover
 * envelope framing, cancelling, the equaliser and the limits of mutation. Since the last variation
 * of a batch is reversed by default, many cases override reverse_probability with 0.
 */
#include "variation/SimpleVariationEngine.h"

#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "VariationTestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{

namespace
{
using Samples = std::vector<float>;

// Targets are mono and a few samples long. Their levels matter, because the guard runs after the
// stage under test: a result peak above 0.95 or a very quiet one would be rescaled and hide what
// the stage did.
struct StageCase
{
    const char* name;
    Samples target;
    int count;
    std::map<std::string, double> overrides;
    std::vector<Samples> expected; // one per variation
};

std::ostream& operator<< (std::ostream& stream, const StageCase& c)
{
    return stream << c.name;
}

class SimpleEngineStages : public ::testing::TestWithParam<StageCase>
{
};

// Expected result for an input of 0.5 with an emphasis of 2: tanh (0.5 * 2) / 2, about 0.381.
const float emphasised = (float) (std::tanh (1.0) / 2.0);

// Rate 0 mutates nothing, so every variation holds the base values plus the overrides.
const StageCase stageCases[] = {
    { "RateZeroReversesOnlyTheLast", { 0.2f, 0.3f, 0.4f, 0.5f }, 3, {},
      { { 0.2f, 0.3f, 0.4f, 0.5f }, { 0.2f, 0.3f, 0.4f, 0.5f }, { 0.5f, 0.4f, 0.3f, 0.2f } } },
    { "ABatchOfOneIsReversed", { 0.2f, 0.5f }, 1, {}, { { 0.5f, 0.2f } } },
    { "ReverseOverrideZeroKeepsTheLastForward", { 0.2f, 0.5f }, 2, { { "reverse_probability", 0.0 } },
      { { 0.2f, 0.5f }, { 0.2f, 0.5f } } },
    { "AmplitudeOverrideIsNotClamped", { 0.05f, -0.02f }, 1, { { "amplitude", 10.0 }, { "reverse_probability", 0.0 } },
      { { 0.5f, -0.2f } } },
    { "CompressionRatioTwo", { 0.9f, -0.9f, 0.4f }, 1, { { "compression_ratio", 2.0 }, { "reverse_probability", 0.0 } },
      { { 0.7f, -0.7f, 0.4f } } },
    { "HarmonicEmphasisTwo", { 0.5f, -0.5f }, 1, { { "harmonic_emphasis", 2.0 }, { "reverse_probability", 0.0 } },
      { { emphasised, -emphasised } } },
    { "EqWithinItsThresholdIsSkipped", { 0.3f, -0.2f, 0.5f }, 1, { { "eq_low_gain", 1.005 }, { "reverse_probability", 0.0 } },
      { { 0.3f, -0.2f, 0.5f } } },
    { "GuardScalesALoudPeakToSixTenths", { 1.5f, -0.75f }, 1, { { "reverse_probability", 0.0 } }, { { 0.6f, -0.3f } } },
    { "GuardRaisesAQuietPeakToFourTenths", { 0.05f, -0.025f }, 1, { { "reverse_probability", 0.0 } }, { { 0.4f, -0.2f } } },
    { "GuardKeepsAMiddlePeak", { 0.5f, -0.25f }, 1, { { "reverse_probability", 0.0 } }, { { 0.5f, -0.25f } } },
    { "GuardLeavesSilenceAlone", { 0.0f, 0.0f }, 1, { { "reverse_probability", 0.0 } }, { { 0.0f, 0.0f } } },
    { "QuietAmplitudeEndsAtTheGuard", { 0.8f, 0.4f }, 1, { { "amplitude", 0.1 }, { "reverse_probability", 0.0 } },
      { { 0.4f, 0.2f } } },
};

// Sets the target at a fixed 44100 Hz and then the overrides. With the default empty map the
// engine works from its genome alone.
std::unique_ptr<SimpleVariationEngine> makeEngine (const juce::AudioBuffer<float>& target,
                                                   const std::map<std::string, double>& overrides = {})
{
    auto engine = std::make_unique<SimpleVariationEngine>();
    engine->setTarget (target, 44100.0);
    engine->setParameterOverrides (overrides);
    return engine;
}
} // namespace

// Some rows worked through: a compression ratio of 2 halves what exceeds 0.5, so 0.9 becomes 0.5 +
// 0.4 / 2 = 0.7 and 0.4 stays. An amplitude of 0.1 turns 0.8 and 0.4 into 0.08 and 0.04, and the
// guard then lifts both by 5 to 0.4 and 0.2. An amplitude of 10 on 0.05 gives 0.5, which the guard
// accepts.
TEST_P (SimpleEngineStages, GiveTheDocumentedSamples)
{
    const auto& c = GetParam();
    const auto engine = makeEngine (test::makeBuffer (c.target), c.overrides);
    // The strength of 0.3 has no influence here, since at rate 0 no parameter is picked for
    // mutation.
    const auto variations = engine->generate (c.count, 0.0f, 0.3f);

    ASSERT_EQ (variations.size(), c.expected.size());
    for (size_t v = 0; v < variations.size(); ++v)
    {
        ASSERT_EQ (variations[v].getNumSamples(), (int) c.expected[v].size());
        for (size_t i = 0; i < c.expected[v].size(); ++i)
            EXPECT_NEAR (variations[v].getSample (0, (int) i), c.expected[v][i], 1.0e-6f) << "variation " << v << " sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, SimpleEngineStages, ::testing::ValuesIn (stageCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// The window is a thousandth of the length in whole samples, held between 1 and 512, and the hop
// is a quarter of it but at least 1. For 44100 samples that gives 44 and 11, and 44100 / 11
// rounded up gives 4010 frames. For 600000 the window would be 600 and is cut to 512.
TEST (SimpleEngine, EnvelopeFramingFollowsTheTargetLength)
{
    const auto oneSecond = envelopeFramingFor (44100);
    EXPECT_EQ (oneSecond.window, 44);
    EXPECT_EQ (oneSecond.hop, 11);
    EXPECT_EQ (oneSecond.frames, 4010);

    const auto longest = envelopeFramingFor (600000);
    EXPECT_EQ (longest.window, 512);
    EXPECT_EQ (longest.hop, 128);

    const auto shortHit = envelopeFramingFor (1999);
    EXPECT_EQ (shortHit.window, 1);
    EXPECT_EQ (shortHit.hop, 1);
    EXPECT_EQ (shortHit.frames, 1999);

    // A window of one sample: the envelope follows the absolute value of the channel mean.
    SimpleVariationEngine engine;
    // Four samples would give a window of 0, so the lower limit of 1 applies and each sample gets
    // its own envelope value.
    engine.setTarget (test::makeBuffer ({ 0.5f, -0.25f, 0.0f, 1.0f }), 48000.0);
    EXPECT_EQ (engine.getTargetEnvelope(), (std::vector<float> { 0.5f, 0.25f, 0.0f, 1.0f }));
}

TEST (SimpleEngine, NothingToRenderOrCancelledGivesNoVariations)
{
    test::LogCapture log;
    SimpleVariationEngine empty;
    EXPECT_TRUE (empty.generate (5, 0.8f, 0.3f).empty()) << "no target";
    // Without a target generate leaves before its closing log line. A count of 0 with a target,
    // tested next, does reach that line, which tells the two empty results apart.
    EXPECT_FALSE (log.contains ("[SimpleEngine] generate DONE"));

    const auto engine = makeEngine (test::makeSine (200.0, 44100.0, 0.05));
    EXPECT_TRUE (engine->generate (0, 0.8f, 0.3f).empty());
    EXPECT_TRUE (log.contains ("[SimpleEngine] generate DONE"));

    std::atomic<bool> cancelled { true };
    engine->setCancelFlag (&cancelled);
    EXPECT_TRUE (engine->generate (4, 0.8f, 0.3f).empty());

    // Passing null detaches the flag, which is still set, so the same engine renders again.
    engine->setCancelFlag (nullptr);
    EXPECT_EQ (engine->generate (3, std::nullopt, std::nullopt).size(), 3u) << "no flag: never cancelled";
    EXPECT_THROW (engine->generate (-1, 0.8f, 0.3f), std::length_error);
}

TEST (SimpleEngine, AFlagSetDuringGenerationKeepsTheFinishedVariations)
{
    // Raises the flag from inside generate, on the log line that a mutation writes. This makes the
    // moment of cancelling exact without a second thread or any timing.
    struct CancelOnSecondMutation final : juce::Logger
    {
        std::atomic<bool> flag { false };
        int mutations = 0;
        void logMessage (const juce::String& line) override
        {
            // The counter moves only for mutation lines, because the second operand is not
            // evaluated for others.
            if (line.startsWith ("[Genome] Mutating") && ++mutations == 2)
                flag = true;
        }
    } logger;

    const auto engine = makeEngine (test::makeSine (200.0, 44100.0, 0.05));
    // The logger, and with it the flag, is declared before the engine and therefore outlives it.
    engine->setCancelFlag (&logger.flag);
    addLogListener (logger);
    const auto variations = engine->generate (10, 0.8f, 0.3f);
    // The listener must be removed before the local logger is destroyed, or later log lines would
    // reach a dead object.
    removeLogListener (logger);
    EXPECT_EQ (variations.size(), 2u) << "the second variation is finished, the third never starts";
}

TEST (SimpleEngine, NoiseDiffersBetweenChannelsAndCancellingChannelsSilenceTheDecayStep)
{
    const auto stereo = test::makeSine (300.0, 44100.0, 0.05, 2);
    const auto noisy = makeEngine (stereo, { { "noise_level", 0.3 }, { "reverse_probability", 0.0 } })->generate (1, 0.0f, 0.0f);
    ASSERT_EQ (noisy.size(), 1u);
    int differing = 0;
    for (int i = 0; i < stereo.getNumSamples(); ++i)
        differing += noisy[0].getSample (0, i) != noisy[0].getSample (1, i) ? 1 : 0;
    // Noise drawn separately for each channel makes nearly all sample pairs differ. Half is a
    // generous limit that one shared noise signal would still miss.
    EXPECT_GT (differing, stereo.getNumSamples() / 2);

    // Channels that cancel in the mean give an all-zero envelope.
    auto cancelling = stereo;
    // Flipping one channel makes the mean (x - x) / 2 = 0 at every sample, although neither
    // channel is silent.
    cancelling.applyGain (1, 0, cancelling.getNumSamples(), -1.0f);
    const auto decayed = makeEngine (cancelling, { { "decay_modifier", 1.5 } })->generate (2, 0.5f, 0.3f);
    // The result can be compared with exactly 0 because the guard does not raise a zero peak.
    for (const auto& variation : decayed)
        EXPECT_EQ (variation.getMagnitude (0, variation.getNumSamples()), 0.0f);
}

TEST (SimpleEngine, TheEqualiserAddsEachBandTimesItsGainLessOne)
{
    auto target = test::makeSine (100.0, 44100.0, 0.05, 2, 0.2f);
    // The 5 kHz tone goes into the first channel only. The channels then differ, and filter state
    // leaking from one into the other would show up as an error.
    target.addFrom (0, 0, test::makeSine (5000.0, 44100.0, 0.05, 1, 0.2f), 0, 0, target.getNumSamples());
    // The gains of 0.5 and 2.0 add the mid band times -0.5 and the high band times 1. The low gain
    // is not overridden, so its band adds nothing. The levels must also stay where the guard does
    // not act, or every sample would be off by its gain.
    const auto variations = makeEngine (target, { { "eq_mid_gain", 0.5 }, { "eq_high_gain", 2.0 }, { "reverse_probability", 0.0 } })
                                ->generate (1, 0.0f, 0.0f);
    ASSERT_EQ (variations.size(), 1u);

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    for (int c = 0; c < 2; ++c)
    {
        // Filters are built anew for each channel, because an IIR filter carries its state from
        // sample to sample and has to start from rest. The mid band is a low-pass at 2000 Hz
        // followed by a high-pass at 200 Hz.
        juce::dsp::IIR::Filter<float> high (Coefficients::makeHighPass (44100.0, 2000.0f));
        juce::dsp::IIR::Filter<float> midLow (Coefficients::makeLowPass (44100.0, 2000.0f));
        juce::dsp::IIR::Filter<float> midHigh (Coefficients::makeHighPass (44100.0, 200.0f));
        for (int i = 0; i < target.getNumSamples(); ++i)
        {
            const auto dry = target.getSample (c, i);
            const auto expected = dry + high.processSample (dry) - 0.5f * midHigh.processSample (midLow.processSample (dry));
            ASSERT_NEAR (variations[0].getSample (c, i), expected, 1.0e-5f) << "channel " << c << " sample " << i;
        }
    }
}

TEST (Genome, MutationLogsOnceAndStaysWithinTheRanges)
{
    const auto config = makeDefaultGenomeConfig();
    EXPECT_EQ (config.parameters.size(), 13u);
    Genome genome (config);

    test::LogCapture log;
    genome.mutate (0.8, 0.3);
    // One line for the whole call, not one for each of the 13 parameters.
    EXPECT_EQ (log.count ("[Genome] "), 1);
    EXPECT_TRUE (log.contains ("[Genome] Mutating: rate=80.0% strength=0.300"));

    // The clone starts from the values already mutated above, so this also shows that strength 0
    // does not pull them back to their base values.
    auto still = genome.clone();
    const auto before = still.values();
    still.mutate (1.0, 0.0);
    EXPECT_EQ (still.values(), before) << "strength 0 keeps every value";

    // A step far beyond every range lands each mutated value on a bound (a normal draw small enough to stay
    // inside is about 1e-12 likely); preserved parameters never move.
    auto wild = Genome (config);
    wild.mutate (1.0, 1.0e12);
    for (const auto& [name, spec] : config.parameters)
    {
        // The fallback of -1 stands in for a missing name, so a preserved parameter that is absent
        // fails the comparison with 1.
        const auto value = getParameter (wild.values(), name, -1.0);
        if (name == "attack_modifier" || name == "decay_modifier" || name == "envelope_curve")
            EXPECT_EQ (value, 1.0) << name;
        else
            EXPECT_TRUE (value == spec.min || value == spec.max) << name << " = " << value;
    }

    auto none = Genome (config);
    none.mutate (0.0, 1.0);
    // A second genome built from the same config is the reference, which works because
    // construction itself involves no chance.
    EXPECT_EQ (none.values(), Genome (config).values()) << "rate 0 mutates nothing";
    // The genome holds no pitch_semitones, so getParameter must hand back the caller's fallback.
    EXPECT_EQ (getParameter (none.values(), "pitch_semitones", 0.25), 0.25);
}

// The peak is 0.8 at index 3, and the part before it has a maximum of 0.4. The first sample
// becomes 0.4 * (0.1 / 0.4)^2 = 0.025, while 0.4 maps to itself and the peak is not touched. A
// peak of 0.8 also passes the guard unchanged.
TEST (SimpleEngine, PreservedOverridesReachEveryVariation)
{
    // An attack modifier of 2 on a rising ramp squares the part before the peak (normalised by its maximum).
    const auto engine = makeEngine (test::makeBuffer ({ 0.1f, 0.2f, 0.4f, 0.8f, 0.4f }),
                                    { { "attack_modifier", 2.0 }, { "reverse_probability", 0.0 } });
    const auto variations = engine->generate (3, 0.0f, 0.3f);
    ASSERT_EQ (variations.size(), 3u);
    for (const auto& v : variations)
    {
        EXPECT_NEAR (v.getSample (0, 0), 0.4f * (0.1f / 0.4f) * (0.1f / 0.4f), 1.0e-5f);
        EXPECT_NEAR (v.getSample (0, 2), 0.4f, 1.0e-5f);
        EXPECT_NEAR (v.getSample (0, 3), 0.8f, 1.0e-5f);
    }
}

} // namespace tx5
