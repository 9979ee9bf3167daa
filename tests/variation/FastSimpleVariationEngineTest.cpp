/*
 * Tests the engine above the level of single effects: the chain that applyVariation runs from a
 * map of named parameters, the batches that generate builds from archetypes, and the random draws
 * behind both. applyVariation starts from the stored target on each call, so one engine can serve
 * many cases. Whether a step ran is often read from captured log lines, which makes their wording
 * part of what is tested. The random generators are shared by the whole process, so tests that
 * compare draws or renders hold a ScopedRandomSeed.
 */
#include "variation/FastSimpleVariationEngine.h"

#include "DynamicTestSignals.h"
#include "core/RandomSeed.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "variation/PeakGuard.h"
#include "variation/SimpleVariationEngine.h"
#include "VariationTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace tx5
{

namespace
{
constexpr double rate = 44100.0;

// Constraints would clamp the parameters and intelligent normalization would rescale the result.
// With both off, a test sees what a single step does.
EffectToggles rawToggles()
{
    EffectToggles toggles;
    toggles.intelligentConstraints = false;
    toggles.intelligentNormalization = false;
    return toggles;
}

std::unique_ptr<FastSimpleVariationEngine> makeEngine (const juce::AudioBuffer<float>& target,
                                                       const EffectToggles& toggles = rawToggles())
{
    auto engine = std::make_unique<FastSimpleVariationEngine>();
    engine->setTarget (target, rate);
    engine->setEffectToggles (toggles);
    return engine;
}

// Archetype numbers 1 to 15 of the "Generated variation" lines, in order.
std::vector<int> archetypesOf (const juce::StringArray& lines)
{
    // The log counts archetypes from 1, while archetypeParameters counts from 0. getIntValue stops
    // at the first character after the digits.
    std::vector<int> archetypes;
    for (const auto& line : lines)
        if (line.startsWith ("[FastSimple] Generated variation "))
            archetypes.push_back (line.fromFirstOccurrenceOf ("(archetype ", false, false).getIntValue());
    return archetypes;
}

// Raises the flag at the first line of the third variation.
const std::set<std::string> chainNames {
    "reverse_probability", "amplitude", "pitch_shift", "time_stretch", "distortion", "noise_level", "freq_shift",
    "tapestop_probability", "tapestop_intensity", "tapestop_duration", "stutter_probability", "stutter_rate",
    "stutter_length", "bitcrush_probability", "bit_depth", "sample_rate_reduction", "pitch_bend_probability",
    "pitch_bend_amount", "pitch_bend_curve", "slice_shuffle_probability", "slice_count", "shuffle_intensity",
    "amp_mod_probability", "amp_mod_rate", "amp_mod_depth"
};

const juce::AudioBuffer<float>& shortKick()
{
    // A static local is initialised once even when several threads arrive together, which the four
    // workers of the thread test rely on.
    static const auto kick = test::makeKick (rate, 0.1);
    return kick;
}
} // namespace

TEST (FastSimpleChain, BasicNormalizationOfAnEmptyMap)
{
    struct Case
    {
        float peak;
        float expected;
    };
    // With no parameters, just the closing level step acts. It leaves peaks of 0.1 and 0.95 alone,
    // lifts the quiet 0.05 to 0.4 and brings 1.3 down to 1.0.
    for (const auto& c : { Case { 0.95f, 0.95f }, Case { 0.1f, 0.1f }, Case { 0.05f, 0.4f }, Case { 1.3f, 1.0f } })
    {
        SCOPED_TRACE (c.peak);
        const auto target = test::makeBuffer ({ 0.0f, c.peak, -c.peak / 2.0f, c.peak / 4.0f }, 2);
        const auto engine = makeEngine (target);
        const auto result = engine->applyVariation ({});
        ASSERT_EQ (result.getNumChannels(), 2);
        ASSERT_EQ (result.getNumSamples(), 4);
        EXPECT_EQ (findPeak (result), c.expected);
        // One gain applies to the whole buffer: for peak 0.05 it is 8, so -0.025 becomes -0.2,
        // still half the peak.
        EXPECT_FLOAT_EQ (result.getSample (1, 2), -c.expected / 2.0f);
    }
}

TEST (FastSimpleChain, StepsSkipWithinTheirThresholds)
{
    struct Case
    {
        const char* name;
        ParameterMap parameters;
        const char* line; // logged when the step runs
        bool runs;
    };
    // Values at or near the point where a step starts to act. A shift of exactly 0.1 Hz is still
    // skipped; 0.11 runs and is logged with one decimal. A slice count of 7.9 is cut to 7, and a
    // probability of 0.99 counts as certain, so no seed is needed. Parameters left out take
    // defaults, such as intensity 0.50 and duration 0.30.
    const Case cases[] = {
        { "gain 1.0005", { { "amplitude", 1.0005 } }, nullptr, false },
        { "pitch 1.005", { { "pitch_shift", 1.005 } }, "[FastSimple] Pitch shift", false },
        { "stretch 0.995", { { "time_stretch", 0.995 } }, "[FastSimple] Time stretch", false },
        { "shift 0.1", { { "freq_shift", 0.1 } }, "[FastSimple] Freq shift", false },
        { "shift -0.1", { { "freq_shift", -0.1 } }, "[FastSimple] Freq shift", false },
        { "shift 0.11", { { "freq_shift", 0.11 } }, "[FastSimple] Freq shift: 0.1 Hz", true },
        { "distortion 0.001", { { "distortion", 0.001 } }, "[FastSimple] Distortion", false },
        { "noise 0.001", { { "noise_level", 0.001 } }, "[FastSimple] Noise", false },
        { "slices 7.9", { { "slice_shuffle_probability", 1.0 }, { "slice_count", 7.9 } },
          "[FastSimple] Slice shuffle: 7 slices, intensity=0.50", true },
        { "tape stop 0.99", { { "tapestop_probability", 0.99 } }, "[FastSimple] Tapestop: intensity=0.50, duration=0.30", true },
    };
    const auto target = test::makeSine (300.0, rate, 0.05, 1, 0.5f);
    const auto engine = makeEngine (target);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Created anew for each case, so a line logged by an earlier case cannot satisfy this one.
        const test::LogCapture capture;
        const auto result = engine->applyVariation (c.parameters);
        EXPECT_EQ (result.getNumSamples(), target.getNumSamples());
        if (c.line != nullptr)
        {
            EXPECT_EQ (capture.contains (c.line), c.runs) << capture.lines().joinIntoString ("\n");
        }
        else
        {
            // The gain step is checked by its samples, not by a log line: even a factor of 1.0005
            // would break the exact match.
            EXPECT_EQ (result.getSample (0, 100), target.getSample (0, 100));
        }
    }
}

TEST (FastSimpleChain, SwitchesGateTheirSteps)
{
    const auto target = test::makeSine (300.0, rate, 0.05, 1, 0.5f);
    auto toggles = rawToggles();
    toggles.dynamicTimeStretch = false;
    toggles.dynamicReverse = false;
    const auto off = makeEngine (target, toggles);
    // The switch wins over the parameter: a certain reverse and a stretch within the limits are
    // both left out.
    const auto kept = off->applyVariation ({ { "time_stretch", 1.1 }, { "reverse_probability", 1.0 } });
    EXPECT_EQ (kept.getNumSamples(), target.getNumSamples());
    EXPECT_EQ (kept.getSample (0, 10), target.getSample (0, 10));

    const auto on = makeEngine (target);
    EXPECT_EQ (on->applyVariation ({ { "time_stretch", 1.1 } }).getNumSamples(), 2005); // 2205 / 1.1
    const auto reversed = on->applyVariation ({ { "reverse_probability", 0.99 } });
    // Reversal maps index i to n - 1 - i, so sample 10 comes from n - 11.
    EXPECT_EQ (reversed.getSample (0, 10), target.getSample (0, target.getNumSamples() - 11));
}

TEST (FastSimpleChain, ConstraintsClampBeforeThePitchShift)
{
    const auto sustained = test::makeSine (440.0, rate, 0.2, 1, 0.5f);
    auto toggles = rawToggles();
    toggles.intelligentConstraints = true;
    const auto engine = makeEngine (sustained, toggles);
    // The clamp seen below was worked out for this profile, so a change in detection should fail
    // here and not as a puzzling ratio.
    ASSERT_EQ (engine->getFrequencyProfile().drumType, DetectedDrumType::UNKNOWN);

    const test::LogCapture capture;
    engine->applyVariation ({ { "pitch_shift", 1.8 } });
    EXPECT_TRUE (capture.contains ("[TARGET] [FastSimple] Intelligent Constraints: ENABLED"));
    // The pitch step logs the ratio it was handed, so 1.189 in place of 1.8 shows that the clamp
    // came first.
    EXPECT_TRUE (capture.lines().contains ("[FastSimple] Pitch shift: 1.189x")) << capture.lines().joinIntoString ("\n");
}

TEST (FastSimpleChain, IntelligentNormalizationFramesItsLines)
{
    EffectToggles toggles;
    const auto engine = makeEngine (test::makeSine (300.0, rate, 0.05, 1, 0.2f), toggles);
    const test::LogCapture capture;
    const auto result = engine->applyVariation ({});
    EXPECT_TRUE (capture.contains ("[VOLUME] [FastSimple] ========== INTELLIGENT NORMALIZATION: ENABLED =========="));
    EXPECT_TRUE (capture.contains ("[VOLUME] [Normalization] Reducing over-compressed sample: RMS-based gain"));
    // At peak 0.95 a sine has an RMS of 0.95 / 1.414 = 0.67. Bringing that to 0.5 leaves a peak
    // near 0.71. The 0.05 s hold 15 whole cycles of 300 Hz, so no partial cycle skews the RMS.
    EXPECT_NEAR (result.getRMSLevel (0, 0, result.getNumSamples()), 0.5f, 1e-3); // a sine at peak 0.95 is too dense
    EXPECT_TRUE (capture.lines().contains ("[VOLUME] [FastSimple] ================================================================"));
}

TEST (FastSimpleChain, EveryProbabilityTestDrawsUnlessSwitchedOff)
{
    // Seven tests, one draw each even at p = 0; a probability of 0.99 or more takes none.
    const auto engine = makeEngine (shortKick());
    // Counts draws indirectly: from the same seed, the next value matches just when the same
    // number of draws came before it. A step that drew more or fewer numbers would shift the later
    // results of a seeded run.
    const auto drawAfter = [] (int draws)
    {
        const ScopedRandomSeed seed (77);
        for (int i = 0; i < draws; ++i)
            FastSimpleVariationEngine::randomRange (0.0, 1.0);
        return FastSimpleVariationEngine::randomRange (0.0, 1.0);
    };
    const auto drawAfterVariation = [&engine] (const ParameterMap& parameters)
    {
        const ScopedRandomSeed seed (77);
        engine->applyVariation (parameters);
        return FastSimpleVariationEngine::randomRange (0.0, 1.0);
    };
    EXPECT_EQ (drawAfterVariation ({}), drawAfter (7));
    EXPECT_EQ (drawAfterVariation ({ { "reverse_probability", 0.99 } }), drawAfter (6));

    EffectToggles off = rawToggles();
    // Walks the engine's own list of switches through member pointers, so a switch added to that
    // list is turned off here too.
    for (const auto& s : EffectToggles::switches())
        off.*(s.field) = false;
    engine->setEffectToggles (off);
    // A step that is switched off must not even draw, although 0.5 would otherwise need one.
    EXPECT_EQ (drawAfterVariation ({ { "stutter_probability", 0.5 } }), drawAfter (0));
}

TEST (FastSimplePlan, ArchetypesByCount)
{
    const auto engine = makeEngine (shortKick());
    for (const auto count : { 15, 4, 40 })
    {
        SCOPED_TRACE (count);
        const test::LogCapture capture;
        const auto variations = engine->generate (count, std::nullopt, std::nullopt);
        EXPECT_EQ ((int) variations.size(), count);
        const auto archetypes = archetypesOf (capture.lines());
        ASSERT_EQ ((int) archetypes.size(), count);
        const std::set<int> distinct (archetypes.begin(), archetypes.end());
        // Archetypes repeat just when the batch is larger than 15: 4 gives 4 different ones, while
        // 15 and 40 both give the full set.
        EXPECT_EQ ((int) distinct.size(), std::min (count, 15));
        EXPECT_GE (*distinct.begin(), 1);
        EXPECT_LE (*distinct.rbegin(), 15);
        EXPECT_TRUE (capture.contains ("[FastSimple] Generated variation " + juce::String (count) + "/" + juce::String (count)));
    }
}

TEST (FastSimplePlan, NothingOrPartOfABatch)
{
    const auto engine = makeEngine (shortKick());
    {
        const test::LogCapture capture;
        // A count of zero still logs the plan line, but no variation follows.
        EXPECT_TRUE (engine->generate (0, 0.5f, 0.5f).empty());
        EXPECT_TRUE (capture.contains ("[FastSimple] Generating 0 variations using ARCHETYPE system (TX4 parity)"));
        EXPECT_FALSE (capture.contains ("Generated variation"));
    }

    std::atomic<bool> flag { true };
    // The engine is given the address, so the flag has to outlive the generate calls that follow.
    engine->setCancelFlag (&flag);
    EXPECT_TRUE (engine->generate (5, std::nullopt, std::nullopt).empty());

    flag = false;
    {
        // Raised at the first line of the third variation.
        int finished = 0;
        // The callback raises the flag by returning true. After two "Generated variation" lines,
        // the next line of another kind belongs to the third variation.
        const test::RaiseFlagOnLogLine cancelling (flag, [&finished] (const juce::String& line)
        {
            if (line.startsWith ("[FastSimple] Generated variation "))
                ++finished;
            else if (finished == 2)
                return true;
            return false;
        });
        // The variation under way when the flag goes up is still finished and returned, so the
        // batch holds 3 and not 2.
        EXPECT_EQ (engine->generate (6, std::nullopt, std::nullopt).size(), 3u);
    }

    // Without a target, generate logs an error and returns an empty batch.
    FastSimpleVariationEngine empty;
    const test::LogCapture capture;
    EXPECT_TRUE (empty.generate (3, std::nullopt, std::nullopt).empty());
    EXPECT_TRUE (capture.lines().contains ("[FastSimple] ERROR: No target audio set!"));
}

TEST (FastSimplePlan, MutationArgumentsChangeNothing)
{
    const auto engine = makeEngine (shortKick(), EffectToggles {});
    const auto render = [&engine] (std::optional<float> rateArg, std::optional<float> strength)
    {
        // Seeding inside the lambda gives both renders the same draws, so a difference could come
        // just from the two arguments.
        const ScopedRandomSeed seed (9);
        return engine->generate (5, rateArg, strength);
    };
    const auto a = render (std::nullopt, std::nullopt);
    const auto b = render (0.1f, 0.9f);
    ASSERT_EQ (a.size(), b.size());
    for (size_t v = 0; v < a.size(); ++v)
        for (int i = 0; i < a[v].getNumSamples(); i += 7)
            ASSERT_EQ (a[v].getSample (0, i), b[v].getSample (0, i)) << v;
}

TEST (FastSimpleArchetypes, UseOnlyTheChainsNamesAndNeverStretch)
{
    const auto engine = makeEngine (shortKick());
    // The values are drawn at random, so each archetype is tried 20 times.
    for (int a = 0; a < FastSimpleVariationEngine::numArchetypes; ++a)
        for (int draw = 0; draw < 20; ++draw)
            for (const auto& [name, value] : engine->archetypeParameters (a))
            {
                EXPECT_EQ (chainNames.count (name), 1u) << a + 1 << " " << name;
                // Without a stretch the variations keep the target's length, which the thread test
                // below depends on.
                EXPECT_NE (name, "time_stretch");
                EXPECT_TRUE (std::isfinite (value));
            }
}

TEST (FastSimpleArchetypes, OctaveRangeAndMixedTexture)
{
    const auto engine = makeEngine (shortKick());
    for (int draw = 0; draw < 50; ++draw)
    {
        // Index 10 is archetype 11 in the log. It goes well up or well down and never lands near
        // the original pitch.
        const auto pitch = engine->archetypeParameters (10).at ("pitch_shift");
        EXPECT_TRUE ((pitch >= 1.5 && pitch < 2.0) || (pitch >= 0.4 && pitch < 0.6)) << pitch;
    }
    // The draw is split at 0.33 and 0.66, and a value on a boundary belongs to the upper branch.
    EXPECT_EQ (FastSimpleVariationEngine::mixedTextureBranch (0.3299), 0);
    EXPECT_EQ (FastSimpleVariationEngine::mixedTextureBranch (0.33), 1);
    EXPECT_EQ (FastSimpleVariationEngine::mixedTextureBranch (0.6599), 1);
    EXPECT_EQ (FastSimpleVariationEngine::mixedTextureBranch (0.66), 2);
}

TEST (FastSimpleArchetypes, RandomCombinationSetsTwoToFourFamilies)
{
    // One name marks each family.
    const std::vector<std::string> families { "reverse_probability", "pitch_shift", "distortion", "tapestop_probability",
                                              "stutter_probability", "bitcrush_probability", "amp_mod_probability" };
    const auto engine = makeEngine (shortKick());
    std::set<int> counts;
    for (int draw = 0; draw < 300; ++draw)
    {
        const auto parameters = engine->archetypeParameters (14);
        int present = 0;
        for (const auto& family : families)
            present += (int) parameters.count (family);
        EXPECT_GE (present, 2);
        EXPECT_LE (present, 4);
        counts.insert (present);
        // Allows two entries per family, so three families may set up to six. A family that gains
        // a third parameter can break this bound.
        EXPECT_LE ((int) parameters.size(), 2 * present); // no family's entries twice
    }
    EXPECT_EQ (counts, (std::set<int> { 2, 3, 4 }));
}

TEST (FastSimpleRandom, DrawsStayInTheirRanges)
{
    std::set<double> choices;
    for (int i = 0; i < 2000; ++i)
    {
        const auto u = FastSimpleVariationEngine::randomRange (-2.0, 3.0);
        ASSERT_GE (u, -2.0);
        ASSERT_LT (u, 3.0);
        choices.insert (FastSimpleVariationEngine::randomChoice (8.0, 16.0, 32.0));
    }
    // Comparing whole sets shows both that nothing else is returned and that each option is
    // reachable.
    EXPECT_EQ (choices, (std::set<double> { 8.0, 16.0, 32.0 }));
}

TEST (DynamicEngineThreads, FourEnginesDrawAtOnce)
{
    // Four workers share the two process-wide generators, as four generator jobs do.
    std::vector<std::thread> workers;
    std::atomic<int> wellFormed { 0 };
    for (int w = 0; w < 4; ++w)
        workers.emplace_back ([&wellFormed]
        {
            // Each worker has its own engine, so the kick and the random generators are what the
            // threads share.
            const auto engine = makeEngine (shortKick(), EffectToggles {});
            const auto variations = engine->generate (5, std::nullopt, std::nullopt);
            bool ok = variations.size() == 5;
            for (const auto& v : variations)
                ok = ok && v.getNumSamples() == shortKick().getNumSamples() && findPeak (v) <= 0.96f;
            for (int i = 0; i < 500; ++i)
            {
                const auto u = FastSimpleVariationEngine::randomRange (0.0, 1.0);
                const auto c = FastSimpleVariationEngine::randomChoice (1.0, 2.0, 3.0);
                ok = ok && u >= 0.0 && u < 1.0 && c >= 1.0 && c <= 3.0;
            }
            // Workers record their outcome in an atomic count, and the assertion runs on the main
            // thread after the joins.
            wellFormed += ok ? 1 : 0;
        });
    // Destroying a std::thread that is still joinable would end the process, so the joins come
    // before anything can leave the test.
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ (wellFormed.load(), 4);
}

} // namespace tx5
