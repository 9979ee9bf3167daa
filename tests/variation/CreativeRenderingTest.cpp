/*
 * Checks how the creative engine turns one parameter map into audio: which steps of the chain run,
 * in what order they draw random numbers, and how values are clamped, shielded and levelled. The
 * chain tests render a fixture through applyVariation and judge the result by captured log lines,
 * by the number of draws taken from the shared generator, or by comparing samples. The later
 * groups mostly call the engine's static helpers directly, one stage at a time. The quiet sine
 * passes the conservative normalisation unchanged, so with the switches off a changed sample
 * points to a step of the chain.
 */
#include "variation/CreativeVariationEngine.h"

#include "CreativeTestSupport.h"
#include "DynamicTestSignals.h"
#include "VariationTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{

namespace
{
constexpr double rate = 44100.0;

// Listed by hand, so a drum type added to the enum is not covered by the loop over this array
// until it is put here too.
const DetectedDrumType allTypes[] = { DetectedDrumType::UNKNOWN, DetectedDrumType::KICK,   DetectedDrumType::SNARE,
                                      DetectedDrumType::HI_HAT,  DetectedDrumType::TOM,    DetectedDrumType::CYMBAL };

// A quiet sine: the conservative normalisation keeps it as it is.
const juce::AudioBuffer<float>& quietSine()
{
    // Built once on first use and shared through a const reference. The amplitude of 0.5 lies
    // inside the range the conservative normalisation leaves alone, which is what lets tests
    // compare a render with this buffer sample by sample. A louder or much quieter sine would be
    // rescaled and break those comparisons.
    static const auto sine = test::makeSine (300.0, rate, 0.05, 1, 0.5f);
    return sine;
}

// A kick whose click at sample 100 makes a strong attack.
const juce::AudioBuffer<float>& strongKick()
{
    // The tests that depend on a strong attack assert it on the engine first, so a change to this
    // fixture fails there and not in a puzzling log or sample check.
    static const auto kick = test::makeKick (rate, 0.1, 2);
    return kick;
}

juce::AudioBuffer<float> reversed (const juce::AudioBuffer<float>& buffer)
{
    // reverse() works in place, so the shared fixture is copied before it is turned round.
    juce::AudioBuffer<float> copy;
    copy.makeCopyOf (buffer);
    copy.reverse (0, copy.getNumSamples());
    return copy;
}

// A buffer of n samples at one level with one sample at the peak, its RMS as asked.
juce::AudioBuffer<float> levelled (float rms, float peak, int n = 1000)
{
    // Solves n * rms^2 = (n - 1) * level^2 + peak^2 for the level. For an RMS of 0.005 and a peak
    // of 0.05 over 1000 samples that is sqrt ((0.025 - 0.0025) / 999), about 0.00475. The peak
    // squared must not exceed n * rms^2, or the root is taken of a negative number and the buffer
    // fills with NaN.
    const auto level = std::sqrt ((n * rms * rms - peak * peak) / (n - 1.0f));
    juce::AudioBuffer<float> buffer (2, n);
    for (int c = 0; c < 2; ++c)
    {
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, n);
        // The peak overwrites the sample at n / 2, index 500 at the default length, which is where
        // the gain test reads it back.
        buffer.setSample (c, n / 2, peak);
    }
    return buffer;
}
} // namespace

// A chance step takes its draw even when its probability is missing from the map, so the eleven
// chance steps cost eleven draws although none of them runs. That keeps the later draws of a
// seeded render in place whichever steps fire.
TEST (CreativeChain, AnEmptyMapWithEverySwitchOffIsOnlyNormalisedAfterElevenDraws)
{
    const auto engine = test::makeCreativeEngine (quietSine(), test::creativeSwitchesOff());
    juce::AudioBuffer<float> result;
    const test::LogCapture capture;
    // The render is stored from inside the lambda, so the one whose draws are counted is also the
    // one compared with the source.
    EXPECT_EQ (test::sharedDrawsMadeBy ([&] { result = engine->applyVariation ({}); }), 11);
    EXPECT_TRUE (test::sameSamples (result, quietSine()));
    EXPECT_FALSE (capture.contains ("[CREATIVE] [Creative] Applying"));
    EXPECT_TRUE (capture.contains ("[TARGET] [Creative] Intelligent Constraints: DISABLED (using raw parameters)"));
    EXPECT_TRUE (capture.contains ("[VOLUME] [Creative] TX4 CONSERVATIVE NORMALIZATION"));
}

// From 0.99 up the reverse is certain and skips its draw, which leaves ten draws of the usual
// eleven. Code that replays a seed has to allow for this shift: a probability of 0.98 and one of
// 0.99 hand different draws to all the chance steps after the reverse.
TEST (CreativeChain, ReverseAtOrAbove099NeedsNoDraw)
{
    const auto engine = test::makeCreativeEngine (quietSine(), test::creativeSwitchesOff());
    for (const auto p : { 1.0, 0.99 })
    {
        juce::AudioBuffer<float> result;
        EXPECT_EQ (test::sharedDrawsMadeBy ([&] { result = engine->applyVariation ({ { "reverse_probability", p } }); }), 10);
        EXPECT_TRUE (test::sameSamples (result, reversed (quietSine()))) << p;
    }

    // Below 0.99 the draw decides. Over 400 renders at 0.5 the mean is 200 and the standard
    // deviation sqrt (400 * 0.25) = 10, so the bounds of 150 and 250 lie five deviations out and a
    // chance failure is very rare.
    int reverses = 0;
    for (int i = 0; i < 400; ++i)
        reverses += test::sameSamples (engine->applyVariation ({ { "reverse_probability", 0.5 } }), quietSine()) ? 0 : 1;
    EXPECT_GT (reverses, 150);
    EXPECT_LT (reverses, 250);
}

// Each pair of rows brackets one threshold, with a value that must skip the step and one that must
// run it. Pitch and width are judged by their distance from 1, so pitch has rows on both sides:
// 0.96 and 1.04 are skipped, 0.94 and 1.06 are rendered. The filter, chorus and reverb rows put
// the skipped value exactly on the threshold, which shows that it is exclusive.
TEST (CreativeChain, StepsRunOnlyPastTheirThresholds)
{
    struct Case
    {
        const char* key;
        double value;
        bool runs;
        const char* line; // nullptr: the step logs nothing, so the result shows it
    };
    const Case cases[] = {
        { "pitch_shift", 1.04, false, nullptr },
        { "pitch_shift", 0.96, false, nullptr },
        { "pitch_shift", 1.06, true, nullptr },
        { "pitch_shift", 0.94, true, nullptr },
        { "filter_freq", 100.0, false, "CREATIVE FILTER" },
        { "filter_freq", 100.5, true, "CREATIVE FILTER" },
        { "harmonic_distortion", 0.01, false, "HARMONIC DISTORTION" },
        { "harmonic_distortion", 0.02, true, "HARMONIC DISTORTION" },
        { "chorus_depth", 0.1, false, "SIMPLE chorus" },
        { "chorus_depth", 0.11, true, "SIMPLE chorus" },
        { "reverb_mix", 0.1, false, "SIMPLE reverb" },
        { "reverb_mix", 0.11, true, "SIMPLE reverb" },
        { "stereo_width", 1.05, false, "STEREO WIDTH" },
        { "stereo_width", 0.85, true, "STEREO WIDTH" }, // logged for a mono buffer it leaves alone
    };
    const auto engine = test::makeCreativeEngine (quietSine(), test::creativeSwitchesOff());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.key) + " " + std::to_string (c.value));
        const test::LogCapture capture;
        // The map holds a single key, so whatever is logged or changed comes from that one step.
        const auto result = engine->applyVariation ({ { c.key, c.value } });
        if (c.line != nullptr)
            EXPECT_EQ (capture.contains (juce::String ("[CREATIVE] [Creative] Applying ") + c.line), c.runs);
        else
            EXPECT_EQ (! test::sameSamples (result, quietSine()), c.runs);
    }
    // Completes the width rows: the log line alone would not show that a one-channel buffer comes
    // through untouched.
    EXPECT_TRUE (test::sameSamples (engine->applyVariation ({ { "stereo_width", 1.5 } }), quietSine()));
}

// If two steps swapped places, each would get the other's draw. The step with the lower
// probability would then meet the higher draw and stay silent, and the count of log lines would
// drop.
TEST (CreativeChain, ChanceDrawsFollowTheChainsOrder)
{
    // Each probability sits just above the draw its step should get: any other order fails some of them.
    const char* keys[] = { "reverse_probability", "phaser_probability", "flanger_probability",
                           "ring_mod_probability", "freq_shifter_probability", "tapestop_probability",
                           "stutter_probability", "bitcrush_probability", "pitch_bend_probability",
                           "slice_shuffle_probability", "amp_mod_probability" };
    ParameterMap map { { "stereo_width", 1.5 } }; // a step in between that draws nothing
    {
        // The first pass records the draws that seed 99 yields, in the order of the keys. The
        // render below starts from the same seed and meets the same numbers. A step runs when its
        // draw is below its probability, and the added 1.0e-9 puts each probability just above its
        // own draw.
        const ScopedRandomSeed seed (99);
        for (const auto* key : keys)
            map[key] = CreativeVariationEngine::randomRange (0.0, 1.0) + 1.0e-9;
    }
    // At 0.99 or more the reverse would take no draw, and the other steps would each get the
    // number meant for the step before them.
    ASSERT_LT (map["reverse_probability"], 0.99);
    // Two channels, unlike the quiet sine, so the stereo width between the chance steps really
    // works on the signal.
    const auto engine = test::makeCreativeEngine (test::makeSine (300.0, rate, 0.2, 2, 0.5f), test::creativeSwitchesOff());
    const test::LogCapture capture;
    {
        const ScopedRandomSeed seed (99);
        engine->applyVariation (map);
    }
    // Eleven lines are the ten chance steps after the reverse plus the stereo width. The reverse
    // itself adds no line with this prefix, but a draw missing or added there would still shift
    // the others.
    EXPECT_EQ (capture.count ("[CREATIVE] [Creative] Applying "), 11) << capture.lines().joinIntoString ("\n");
}

// Draws lie below 1, so a probability of 1.0 always passes. Only the probability is given, which
// makes the step fall back on its defaults for rate, depth and the like.
TEST (CreativeChain, ChanceStepsRunWithCertaintyAndUseTheirDefaults)
{
    const char* keys[] = { "phaser_probability", "flanger_probability", "ring_mod_probability",
                           "freq_shifter_probability", "tapestop_probability", "stutter_probability",
                           "bitcrush_probability", "pitch_bend_probability", "slice_shuffle_probability",
                           "amp_mod_probability" };
    const char* lines[] = { "PHASER", "FLANGER", "RING MODULATION", "FREQUENCY SHIFTER", "TAPESTOP", "STUTTER",
                            "BITCRUSH", "PITCH BEND", "SLICE SHUFFLE", "AMPLITUDE MODULATION" };
    const auto engine = test::makeCreativeEngine (quietSine(), test::creativeSwitchesOff());
    for (size_t k = 0; k < std::size (keys); ++k)
    {
        SCOPED_TRACE (keys[k]);
        const test::LogCapture capture;
        engine->applyVariation ({ { keys[k], 1.0 } });
        // Exactly one line also shows that the other nine steps stayed off with their
        // probabilities absent.
        EXPECT_EQ (capture.count ("[CREATIVE] [Creative] Applying "), 1);
        EXPECT_TRUE (capture.contains (juce::String ("[CREATIVE] [Creative] Applying ") + lines[k]));
    }

    // The bitcrush's default hold of 4 samples shows in held values.
    const auto crushed = engine->applyVariation ({ { "bitcrush_probability", 1.0 } });
    // Samples 4 to 7 form one held group and sample 8 starts the next, so 4 and 7 must be equal
    // while 4 and 8 differ.
    EXPECT_EQ (crushed.getSample (0, 4), crushed.getSample (0, 7));
    EXPECT_NE (crushed.getSample (0, 4), crushed.getSample (0, 8));
}

// The creative switches win over transient protection: the first row has both on and still expects
// no shield line. With the creative switches off, the preserve switch selects the protected
// variants, and with that off too the simple ones run. The normalisation follows its own switch.
TEST (CreativeChain, SwitchesChooseTheVariants)
{
    struct Case
    {
        bool creative, preserve, intelligentNormalization;
        const char* chorus;
        const char* reverb;
        const char* volume;
        bool shieldLine;
    };
    const Case cases[] = {
        { true, true, true, "SPECTRAL CHORUS", "FREQUENCY-AWARE reverb", "INTELLIGENT NORMALIZATION: ENABLED", false },
        { false, true, true, "TRANSIENT-PROTECTED chorus", "TRANSIENT-PROTECTED reverb",
          "INTELLIGENT NORMALIZATION: ENABLED", true },
        { false, false, false, "SIMPLE chorus", "SIMPLE reverb", "TX4 CONSERVATIVE NORMALIZATION", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chorus);
        auto toggles = test::creativeSwitchesOff();
        toggles.creativeChorus = toggles.creativeReverb = c.creative;
        toggles.intelligentPreserveTransients = c.preserve;
        toggles.intelligentNormalization = c.intelligentNormalization;
        const auto engine = test::makeCreativeEngine (strongKick(), toggles);
        // The protected variants are only expected for a strong attack, so the second row would
        // prove nothing without one.
        ASSERT_TRUE (engine->getTransient().strong);

        const test::LogCapture capture;
        // Both values lie above the threshold of 0.1, so chorus and reverb run in each row and
        // only the choice of variant is at stake.
        engine->applyVariation ({ { "chorus_depth", 0.3 }, { "reverb_mix", 0.4 } });
        EXPECT_TRUE (capture.contains (juce::String ("[CREATIVE] [Creative] Applying ") + c.chorus));
        EXPECT_TRUE (capture.contains (juce::String ("[CREATIVE] [Creative] Applying ") + c.reverb));
        EXPECT_TRUE (capture.contains (juce::String ("[VOLUME] [Creative] ") + c.volume));
        EXPECT_EQ (capture.contains ("[SHIELD] [Creative] Applying chorus with transient protection"), c.shieldLine);
        EXPECT_EQ (capture.contains ("[SHIELD] [Creative] Applying reverb with transient protection"), c.shieldLine);
    }
}

// The mix of 0.9 comes down to 0.35 with a strong attack and to 0.5 without one, whatever the drum
// type.
TEST (CreativeTargetRanges, StrongAttacksCapTheReverbMixForEveryType)
{
    for (const auto type : allTypes)
    {
        SCOPED_TRACE (drumTypeText (type).toStdString());
        for (const auto& [strong, expected] : { std::pair<bool, double> { true, 0.35 }, { false, 0.5 } })
        {
            // The constrain functions clamp the map in place, so each case starts from a fresh
            // one.
            ParameterMap p { { "reverb_mix", 0.9 } };
            CreativeVariationEngine::constrainReverb (p, type, strong);
            EXPECT_EQ (p["reverb_mix"], expected);
        }
        ParameterMap quiet { { "reverb_mix", 0.05 } };
        CreativeVariationEngine::constrainReverb (quiet, type, true);
        EXPECT_EQ (quiet["reverb_mix"], 0.1); // which the chain's "above 0.1" then skips
    }
}

TEST (CreativeTargetRanges, PitchAndChorusByDrumType)
{
    struct Case
    {
        DetectedDrumType type;
        double pitchFrom16, chorusFrom005;
    };
    const Case cases[] = {
        { DetectedDrumType::HI_HAT, 1.2, 0.1 }, { DetectedDrumType::CYMBAL, 1.2, 0.1 },
        { DetectedDrumType::KICK, 1.3, 0.1 },   { DetectedDrumType::SNARE, 1.6, 0.15 },
        { DetectedDrumType::TOM, 1.6, 0.15 },   { DetectedDrumType::UNKNOWN, 1.6, 0.1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (drumTypeText (c.type).toStdString());
        ParameterMap p { { "pitch_shift", 1.6 }, { "chorus_depth", 0.05 } };
        CreativeVariationEngine::constrainPitch (p, c.type);
        CreativeVariationEngine::constrainChorus (p, c.type);
        EXPECT_EQ (p["pitch_shift"], c.pitchFrom16);
        EXPECT_EQ (p["chorus_depth"], c.chorusFrom005);
    }
}

// A missing key is treated as a value below its range, so it enters the map at the lower bound.
// The lower bound of the delay's filter depends on the drum type, which is why the expected delay
// line differs from row to row.
TEST (CreativeTargetRanges, AbsentKeysAreInsertedAtTheirLowerBoundsAndLogged)
{
    struct Case
    {
        DetectedDrumType type;
        const char* delayLine;
    };
    const Case cases[] = {
        { DetectedDrumType::KICK, "[TARGET] [Delay] time=50.0ms, feedback=0.20, mix=0.15, filter=200Hz" },
        { DetectedDrumType::HI_HAT, "[TARGET] [Delay] time=50.0ms, feedback=0.20, mix=0.15, filter=2000Hz" },
        { DetectedDrumType::CYMBAL, "[TARGET] [Delay] time=50.0ms, feedback=0.20, mix=0.15, filter=2000Hz" },
        { DetectedDrumType::SNARE, "[TARGET] [Delay] time=50.0ms, feedback=0.20, mix=0.15, filter=500Hz" },
        { DetectedDrumType::TOM, "[TARGET] [Delay] time=50.0ms, feedback=0.20, mix=0.15, filter=500Hz" },
        { DetectedDrumType::UNKNOWN, "[TARGET] [Delay] time=50.0ms, feedback=0.20, mix=0.15, filter=500Hz" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (drumTypeText (c.type).toStdString());
        const test::LogCapture capture;
        ParameterMap p;
        CreativeVariationEngine::constrainReverb (p, c.type, false);
        CreativeVariationEngine::constrainDelay (p, c.type);
        CreativeVariationEngine::constrainChorus (p, c.type);
        CreativeVariationEngine::constrainPitch (p, c.type);
        CreativeVariationEngine::constrainFilter (p);
        EXPECT_EQ (p.size(), 12u);
        // One line for each of the five calls, whatever the type.
        EXPECT_EQ (capture.lines().size(), 5);
        EXPECT_TRUE (capture.contains (c.delayLine)) << capture.lines().joinIntoString ("\n");
        EXPECT_TRUE (capture.contains ("[TARGET] [Filter] freq=100Hz, resonance=0.10"));
        // The depth is left open here because its floor is 0.1 or 0.15 depending on the type.
        EXPECT_TRUE (capture.contains ("[TARGET] [Chorus] rate=0.30Hz, depth="));
        EXPECT_EQ (p["filter_freq"], 100.0);
        EXPECT_EQ (p["reverb_size"], 0.2);
    }

    // NaN compares false with everything, so a clamp built on plain comparisons would let it
    // through to the filter. It has to come out at the lower bound of 100 Hz, while the resonance
    // of 5.0 is an ordinary value cut to its upper bound of 0.6.
    ParameterMap odd { { "filter_freq", std::nan ("") }, { "filter_resonance", 5.0 } };
    const test::LogCapture capture;
    CreativeVariationEngine::constrainFilter (odd);
    EXPECT_TRUE (capture.contains ("[TARGET] [Filter] freq=100Hz, resonance=0.60"));
}

TEST (CreativeTargetRanges, ConstraintsInTheChainClampOnlyTheRendersCopy)
{
    auto toggles = test::creativeSwitchesOff();
    toggles.intelligentConstraints = true;
    const auto engine = test::makeCreativeEngine (quietSine(), toggles);

    // The frequency of 50 is raised to 100 for the render. The filter step only runs above 100, so
    // it stays off even though its key was present.
    const ParameterMap drawn { { "filter_freq", 50.0 }, { "pitch_shift", 1.0 } };
    const test::LogCapture capture;
    engine->applyVariation (drawn);
    EXPECT_EQ (drawn.size(), 2u);
    EXPECT_EQ (drawn.at ("filter_freq"), 50.0);
    EXPECT_TRUE (capture.contains ("[TARGET] [Creative] Intelligent Constraints: ENABLED"));
    EXPECT_TRUE (capture.contains ("[TARGET] [CreativeConstraints] Constraints applied successfully"));
    EXPECT_TRUE (capture.contains ("[TARGET] [Filter] freq=100Hz"));
    EXPECT_FALSE (capture.contains ("CREATIVE FILTER"));
    // The inserted depth and mix sit at their floors: only a snare's or tom's floor of 0.15 lets the chorus run.
    const auto type = engine->getFrequencyProfile().drumType;
    EXPECT_EQ (capture.contains ("SIMPLE chorus"), type == DetectedDrumType::SNARE || type == DetectedDrumType::TOM);
    EXPECT_FALSE (capture.contains ("SIMPLE reverb"));
}

// The weight is the share of the processed signal. Outside the attack it is 1, at the start it
// drops to 1 - s, and from there it climbs back as 1 - s * exp (-3 * t), with t running from 0 to
// 1 over the attack. At sample 199 of 100 to 200, t is 0.99, which gives the exponent of -2.97.
TEST (CreativeShield, WeightsOverTheAttack)
{
    TransientInfo attack;
    attack.start = 100;
    attack.end = 200;
    attack.strong = true;
    for (const auto s : { CreativeVariationEngine::chorusShieldStrength, CreativeVariationEngine::pitchShieldStrength,
                          CreativeVariationEngine::reverbShieldStrength })
    {
        SCOPED_TRACE (s);
        const test::LogCapture capture;
        const auto w = CreativeVariationEngine::shieldWeights (300, attack, s);
        ASSERT_EQ (w.size(), 300u);
        EXPECT_EQ (w[99], 1.0f);
        EXPECT_NEAR (1.0f - w[100], s, 1.0e-6f); // the share of the dry signal kept
        EXPECT_NEAR (1.0f - w[199], s * std::exp (-2.97f), 1.0e-6f);
        for (int i = 200; i < 300; ++i)
            ASSERT_EQ (w[(size_t) i], 1.0f);
        EXPECT_TRUE (capture.contains ("[SHIELD] [CreativeTransient] Shield envelope created: 100-200, strength="
                                       + juce::String (s, 2)));
    }
    // The same formula as a plain number: 0.3 * exp (-2.97) is 0.3 * 0.0513, about 0.0154.
    EXPECT_NEAR (1.0f - CreativeVariationEngine::shieldWeights (300, attack, 0.3f)[199], 0.0154f, 1.0e-4f);

    // A strong attack of zero length has no samples to weight and no length to divide by. The
    // weights stay flat, yet the envelope is still logged.
    attack.end = 100;
    const test::LogCapture capture;
    const auto flat = CreativeVariationEngine::shieldWeights (300, attack, 0.3f);
    EXPECT_EQ (flat, std::vector<float> (300, 1.0f));
    EXPECT_TRUE (capture.contains ("Shield envelope created: 100-100, strength=0.30"));

    // Without a strong attack the range is ignored, and no envelope is logged.
    attack.strong = false;
    attack.end = 200;
    const test::LogCapture weak;
    EXPECT_EQ (CreativeVariationEngine::shieldWeights (300, attack, 0.3f), std::vector<float> (300, 1.0f));
    EXPECT_FALSE (weak.contains ("Shield envelope"));
}

// Each row runs the plain and the shielded form of an effect on copies of the same kick with the
// same parameters, so the two results can differ only by the blend. At the first attack sample the
// dry share equals the strength: 0.4 for pitch, 0.3 for chorus and 0.5 for reverb.
TEST (CreativeShield, VariantsBlendTheDrySignalBackAtTheAttack)
{
    const auto engine = test::makeCreativeEngine (strongKick(), EffectToggles {});
    const auto& attack = engine->getTransient();
    ASSERT_TRUE (attack.strong);
    ASSERT_LT (attack.start, attack.end);

    struct Case
    {
        const char* name;
        float strength;
        std::function<void (juce::AudioBuffer<float>&)> plain, shielded;
    };
    const auto& e = *engine;
    const Case cases[] = {
        { "pitch", 0.4f, [&e] (auto& b) { e.applyPitchShift (b, 1.5); }, [&e] (auto& b) { e.applyShieldedPitchShift (b, 1.5); } },
        { "chorus", 0.3f, [] (auto& b) { CreativeEffects::applySimpleChorus (b, 2.0, 0.5, rate); },
          [&e] (auto& b) { e.applyShieldedChorus (b, 2.0, 0.5); } },
        { "reverb", 0.5f, [] (auto& b) { CreativeEffects::applyCombReverb (b, 0.1, 0.6, rate); },
          [&e] (auto& b) { e.applyShieldedReverb (b, 0.1, 0.6); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> processed, shielded;
        processed.makeCopyOf (strongKick());
        shielded.makeCopyOf (strongKick());
        c.plain (processed);
        c.shielded (shielded);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto i = attack.start;
            const auto dry = strongKick().getSample (ch, i);
            EXPECT_NEAR (shielded.getSample (ch, i), c.strength * dry + (1.0f - c.strength) * processed.getSample (ch, i),
                         1.0e-6f);
            // From the end of the attack the weight is exactly 1, so the comparison allows no
            // tolerance. Every 37th sample is enough to notice a shield that runs on too long.
            for (int j = attack.end; j < shielded.getNumSamples(); j += 37)
                ASSERT_EQ (shielded.getSample (ch, j), processed.getSample (ch, j)) << j;
        }
    }
}

// Peaks from 0.1 to 0.95 stay as they are, both ends included. A peak of 1.2 is brought down to
// 0.6, and one of 0.05 is raised to 0.4, a gain of 8. Silence has to stay at zero, with no gain
// computed from a peak of 0.
TEST (CreativeNormalisation, ConservativeLevels)
{
    struct Case
    {
        float peak, expected;
    };
    for (const auto& c : { Case { 0.5f, 0.5f }, Case { 1.2f, 0.6f }, Case { 0.05f, 0.4f }, Case { 0.0f, 0.0f },
                           Case { 0.95f, 0.95f }, Case { 0.1f, 0.1f } })
    {
        SCOPED_TRACE (c.peak);
        // The largest sample is negative, so the level must be taken from magnitudes. The
        // half-size sample shows that one gain is applied to the whole buffer.
        auto buffer = test::makeBuffer ({ 0.0f, -c.peak, c.peak / 2.0f }, 2);
        CreativeVariationEngine::applyConservativeNormalization (buffer);
        EXPECT_NEAR (buffer.getSample (1, 1), -c.expected, 1.0e-6f);
        EXPECT_NEAR (buffer.getSample (0, 2), c.expected / 2.0f, 1.0e-6f);
    }
}

TEST (CreativeNormalisation, CreativeGains)
{
    struct Case
    {
        float rms, peak;
        double gain;
    };
    const Case cases[] = {
        { 0.005f, 0.05f, 2.0 },
        { 0.5f, 0.9f, 0.5 },
        { 0.1f, 0.99f, 0.92 / 0.99 },
        { 0.1f, 0.5f, 1.0 },
        { 0.001f, 0.002f, 3.0 },   // the gain's ceiling
        { 0.6f, 2.5f, 0.92 / 2.5 }, // the peak's ceiling holds under the floor of 0.5
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rms) + " / " + std::to_string (c.peak));
        auto buffer = levelled (c.rms, c.peak);
        const test::LogCapture capture;
        CreativeVariationEngine::applyCreativeNormalization (buffer);
        EXPECT_NEAR (buffer.getSample (1, 500) / c.peak, c.gain, 1.0e-5);
        if (c.gain != 1.0)
        {
            EXPECT_LE (buffer.getMagnitude (0, buffer.getNumSamples()), 0.92f + 1.0e-6f);
        }
        // Four lines are logged when a gain is applied and none when the buffer is left alone.
        EXPECT_EQ (capture.lines().size(), c.gain == 1.0 ? 0 : 4);
    }

    // The first row of the table again, for the text of the log: the peak goes from 0.05 to 0.1,
    // which is -20 dB, and the crest factor is 0.05 / 0.005 = 10, or 20 dB.
    auto buffer = levelled (0.005f, 0.05f);
    const test::LogCapture capture;
    CreativeVariationEngine::applyCreativeNormalization (buffer);
    const auto lines = capture.lines();
    ASSERT_EQ (lines.size(), 4);
    EXPECT_EQ (lines[0], "[VOLUME] [CreativeNormalization] Applied gain: 2.000x");
    // juce::String expects plain ASCII from a bare literal, so the escaped bytes go through
    // CharPointer_UTF8.
    EXPECT_EQ (lines[1], juce::String (juce::CharPointer_UTF8 ("[VOLUME] [CreativeNormalization] Peak: 0.050 \xe2\x86\x92 0.100 (-20.0 dB)")));
    EXPECT_TRUE (lines[2].startsWith ("[VOLUME] [CreativeNormalization] RMS: 0.005 "));
    EXPECT_TRUE (lines[3].startsWith ("[VOLUME] [CreativeNormalization] Crest Factor: 20.0 dB"));

    // Silence has an RMS of 0 and the empty buffer has no channels or samples. Neither may lead to
    // a division by zero or an access out of range.
    auto silent = test::makeBuffer (std::vector<float> (100, 0.0f), 2);
    juce::AudioBuffer<float> empty;
    CreativeVariationEngine::applyCreativeNormalization (silent);
    CreativeVariationEngine::applyCreativeNormalization (empty);
    EXPECT_EQ (silent.getMagnitude (0, 100), 0.0f);
}

} // namespace tx5
