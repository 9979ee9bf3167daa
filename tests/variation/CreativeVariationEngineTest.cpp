/*
 * Tests the random parameter maps and the generate loop that renders them. The map tests hold many
 * drawn maps against a table of ranges and buckets. The generate tests fix the seed of the shared
 * generator, so that two runs can be compared sample by sample, and cover cancellation, a count of
 * zero and a missing target. The last test lets four engines draw from that generator at the same
 * time.
 */
#include "variation/CreativeVariationEngine.h"

#include "CreativeTestSupport.h"
#include "DynamicTestSignals.h"
#include "VariationTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace tx5
{

namespace
{
constexpr double rate = 44100.0;

const juce::AudioBuffer<float>& creativeKick()
{
    // The worker threads below may reach this first call together. C++ initialises a local static
    // exactly once even then, and afterwards they only read it.
    static const auto kick = test::makeKick (rate, 0.1, 2);
    return kick;
}

// Raises the flag while the third variation renders.
struct Draw
{
    // inBucket counts lo as inside and hi as outside, while the check against mapRanges accepts
    // both ends.
    double lo, hi;
};

// The range of every key over all of its buckets.
const std::map<std::string, Draw> mapRanges {
    { "pitch_shift", { 0.4, 1.8 } },           { "reverb_size", { 0.1, 0.9 } },
    { "reverb_decay", { 0.3, 0.9 } },          { "reverb_mix", { 0.0, 0.9 } },
    { "chorus_rate", { 0.5, 4.0 } },           { "chorus_depth", { 0.0, 0.95 } },
    { "filter_freq", { 200.0, 8000.0 } },      { "filter_resonance", { 0.1, 0.8 } },
    { "harmonic_distortion", { 0.0, 0.7 } },   { "phaser_probability", { 0.0, 0.4 } },
    { "phaser_rate", { 0.2, 2.0 } },           { "phaser_depth", { 0.3, 0.8 } },
    { "flanger_probability", { 0.0, 0.3 } },   { "flanger_rate", { 0.1, 1.0 } },
    { "flanger_depth", { 0.4, 0.9 } },         { "ring_mod_probability", { 0.0, 0.2 } },
    { "ring_mod_freq", { 20.0, 200.0 } },      { "freq_shifter_probability", { 0.0, 0.25 } },
    { "freq_shift_amount", { -100.0, 100.0 } }, { "tapestop_probability", { 0.0, 0.25 } },
    { "tapestop_intensity", { 0.3, 0.9 } },    { "tapestop_duration", { 0.3, 0.7 } },
    { "stutter_probability", { 0.0, 0.2 } },   { "stutter_rate", { 2.0, 8.0 } },
    { "stutter_length", { 0.1, 0.3 } },        { "bitcrush_probability", { 0.0, 0.2 } },
    { "bitcrush_bits", { 4.0, 12.0 } },        { "bitcrush_rate", { 0.3, 0.9 } },
    { "pitch_bend_probability", { 0.0, 0.15 } }, { "pitch_bend_amount", { -12.0, 12.0 } },
    { "pitch_bend_curve", { 0.2, 0.8 } },      { "slice_shuffle_probability", { 0.0, 0.15 } },
    { "slice_count", { 4.0, 16.0 } },          { "shuffle_intensity", { 0.3, 0.9 } },
    { "amp_mod_probability", { 0.0, 0.2 } },   { "amp_mod_rate", { 2.0, 12.0 } },
    { "amp_mod_depth", { 0.3, 0.8 } },         { "reverse_probability", { 0.0, 0.3 } },
    { "stereo_width", { 0.5, 2.0 } },
};

bool inBucket (double v, std::initializer_list<Draw> buckets)
{
    // Gaps between buckets count as misses: a reverb mix of 0.17 lies inside the key's overall
    // range but in none of its buckets, and 0.5 belongs only to the bucket that starts there.
    for (const auto& b : buckets)
        if (v >= b.lo && v < b.hi)
            return true;
    return false;
}
} // namespace

TEST (CreativeMaps, EveryMapHoldsTheThirtyNineKeysInTheirBuckets)
{
    // Equal sizes plus a lookup of each table key prove that map and table hold the same keys. A
    // new parameter therefore needs a row in mapRanges and a new count here and in the loop.
    ASSERT_EQ (mapRanges.size(), 39u);
    const CreativeVariationEngine engine;
    int unitPitch = 0;
    constexpr int maps = 2000;
    for (int m = 0; m < maps; ++m)
    {
        const auto p = engine.generateParameters();
        ASSERT_EQ (p.size(), 39u);
        for (const auto& [key, range] : mapRanges)
        {
            ASSERT_EQ (p.count (key), 1u) << key;
            const auto v = p.at (key);
            ASSERT_TRUE (v >= range.lo && v <= range.hi) << key << " = " << v;
        }
        const auto pitch = p.at ("pitch_shift");
        // The exact comparison works because the unshifted case is the value 1.0 itself, which
        // lies in none of the drawn pitch buckets.
        unitPitch += pitch == 1.0 ? 1 : 0;
        EXPECT_TRUE (pitch == 1.0 || inBucket (pitch, { { 0.4, 0.7 }, { 0.8, 0.9 }, { 1.1, 1.3 }, { 1.4, 1.8 } }))
            << pitch;
        EXPECT_TRUE (inBucket (p.at ("reverb_mix"), { { 0.0, 0.15 }, { 0.2, 0.5 }, { 0.5, 0.9 } }));
        EXPECT_TRUE (inBucket (p.at ("chorus_depth"), { { 0.0, 0.15 }, { 0.2, 0.5 }, { 0.5, 0.95 } }));
    }
    // One map in five, give or take five standard deviations.
    EXPECT_GT (unitPitch, 310);
    // The mean is 2000 / 5 = 400 and the standard deviation sqrt (2000 * 0.2 * 0.8), about 17.9,
    // so five deviations are roughly 90 either way.
    EXPECT_LT (unitPitch, 490);
}

// Besides the half-open bounds this checks the spread. Scaled to 0..1, some draw must land in the
// lowest and some in the highest hundredth; the chance that 5000 uniform draws miss one of them is
// 0.99^5000, practically nil.
TEST (CreativeMaps, RandomRangeStaysInItsInterval)
{
    double lowest = 1.0, highest = 0.0;
    for (int i = 0; i < 5000; ++i)
    {
        const auto u = CreativeVariationEngine::randomRange (-2.0, 3.0);
        ASSERT_GE (u, -2.0);
        ASSERT_LT (u, 3.0);
        const auto unit = (u + 2.0) / 5.0;
        lowest = std::min (lowest, unit);
        highest = std::max (highest, unit);
    }
    EXPECT_LT (lowest, 0.01);
    EXPECT_GT (highest, 0.99);
}

// Replays by hand what generate does for its first variation. Both runs must take the same draws
// in the same order, so the map is generated first and rendered second under one seed.
TEST (CreativeGenerate, TheFirstVariationIsTheMapRenderedReversed)
{
    const auto engine = test::makeCreativeEngine (creativeKick(), EffectToggles {});
    std::vector<juce::AudioBuffer<float>> variations;
    {
        const ScopedRandomSeed seed (11);
        variations = engine->generate (1, std::nullopt, std::nullopt);
    }
    ASSERT_EQ (variations.size(), 1u);

    // The same draws by hand: a map, its reverse forced, rendered.
    const ScopedRandomSeed seed (11);
    auto map = engine->generateParameters();
    // Set after the map is drawn, so the draws for the map are unchanged. At 1.0 the reverse step
    // takes no draw of its own, just as in generate.
    map["reverse_probability"] = 1.0;
    EXPECT_TRUE (test::sameSamples (variations[0], engine->applyVariation (map)));
}

TEST (CreativeGenerate, CountsCancellationAndAMissingTarget)
{
    {
        const test::LogCapture capture;
        const auto engine = test::makeCreativeEngine (creativeKick(), EffectToggles {});
        EXPECT_TRUE (engine->generate (0, 0.8f, 0.3f).empty());
        EXPECT_TRUE (capture.contains ("[Creative] Generating 0 variations using TX4 Creative system"));
        EXPECT_FALSE (capture.contains ("Generated variation"));
    }
    {
        const auto engine = test::makeCreativeEngine (creativeKick(), EffectToggles {});
        // Raised before the call, so not even the first variation is rendered.
        const std::atomic<bool> raised { true };
        engine->setCancelFlag (&raised);
        EXPECT_TRUE (engine->generate (4, 0.8f, 0.3f).empty());
    }
    {
        const auto engine = test::makeCreativeEngine (creativeKick(), EffectToggles {});
        std::atomic<bool> flag { false };
        engine->setCancelFlag (&flag);
        // Raised while the third variation renders.
        int started = 0;
        const test::RaiseFlagOnLogLine cancel (flag, [&started] (const juce::String& line)
        {
            // This line appears once per render, and the counter only moves when the text matches.
            // The flag goes up on the third one, inside that render, which still finishes and is
            // kept: three variations, not two.
            return line.startsWith ("[TARGET] [Creative] Intelligent Constraints") && ++started == 3;
        });
        const auto variations = engine->generate (6, 0.8f, 0.3f);
        EXPECT_EQ (variations.size(), 3u);
    }
    {
        const test::LogCapture capture;
        CreativeVariationEngine engine;
        EXPECT_TRUE (engine.generate (3, std::nullopt, std::nullopt).empty());
        EXPECT_TRUE (capture.contains ("[Creative] ERROR: No target audio set!"));
    }
}

// Both arguments are accepted and ignored. Were one of them to take a draw or scale a value, the
// samples would differ from the plain run.
TEST (CreativeGenerate, RateAndStrengthChangeNothing)
{
    const auto engine = test::makeCreativeEngine (creativeKick(), EffectToggles {});
    const auto run = [&engine] (std::optional<float> rate, std::optional<float> strength)
    {
        // Each run starts again from the same seed; without that the runs would differ by their
        // draws alone.
        const ScopedRandomSeed seed (5);
        return engine->generate (3, rate, strength);
    };
    const auto plain = run (std::nullopt, std::nullopt);
    ASSERT_EQ (plain.size(), 3u);
    for (const auto& [r, s] : { std::pair<float, float> { 0.1f, 0.9f }, { 0.8f, 0.3f }, { 1.0f, 0.0f } })
    {
        const auto other = run (r, s);
        ASSERT_EQ (other.size(), 3u);
        for (size_t i = 0; i < plain.size(); ++i)
        {
            EXPECT_TRUE (test::sameSamples (plain[i], other[i])) << r << "/" << s << " variation " << i;
            EXPECT_EQ (plain[i].getNumChannels(), 2);
            EXPECT_EQ (plain[i].getNumSamples(), creativeKick().getNumSamples());
        }
    }
}

// The toggles read back must be the ones just set, including a value such as impactReverbMix that
// is not a switch.
TEST (CreativeGenerate, TogglesAreTheEnginesOwnRecord)
{
    const test::LogCapture capture;
    CreativeVariationEngine engine;
    auto toggles = test::creativeSwitchesOff();
    toggles.impactReverbMix = 0.6;
    engine.setEffectToggles (toggles);
    EXPECT_TRUE (capture.contains ("[CREATIVE] [Creative] Effect toggles updated"));
    EXPECT_FALSE (engine.getCreativeToggles().intelligentConstraints);
    EXPECT_EQ (engine.getCreativeToggles().impactReverbMix, 0.6);
}

TEST (CreativeEngineThreads, FourEnginesDrawAtOnce)
{
    // Four workers share the process-wide generator, as four generator jobs do.
    std::vector<std::thread> workers;
    // Each worker judges its own results and adds only a single count, which is read after the
    // joins.
    std::atomic<int> wellFormed { 0 };
    for (int w = 0; w < 4; ++w)
        workers.emplace_back ([&wellFormed]
        {
            // Every worker has its own engine. The interleaving of draws is not fixed, so the
            // samples cannot be predicted and only the count and shape of the variations are
            // checked.
            const auto engine = test::makeCreativeEngine (creativeKick(), EffectToggles {});
            const auto variations = engine->generate (4, std::nullopt, std::nullopt);
            bool ok = variations.size() == 4;
            for (const auto& v : variations)
                ok = ok && v.getNumSamples() == creativeKick().getNumSamples() && v.getNumChannels() == 2;
            // More direct draws while other workers may still be rendering; a torn generator state
            // could show up as a value outside 0..1.
            for (int i = 0; i < 500; ++i)
            {
                const auto u = CreativeVariationEngine::randomRange (0.0, 1.0);
                ok = ok && u >= 0.0 && u < 1.0;
            }
            wellFormed += ok ? 1 : 0;
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ (wellFormed.load(), 4);
}

} // namespace tx5
