/*
 * Runs the whole impact engine from target and toggles to finished variations, and checks their
 * length, level, direction and log lines. Most tests switch off the effects they don't examine,
 * fix the parameters where randomness would blur the result, and then render with createVariation
 * or generate. The standard hit peaks at 0.5, a level that normalisation leaves alone, so
 * untouched samples can be compared exactly. The last tests run engines in parallel and hand the
 * engine to the shared engine check.
 */
#include "variation/ImpactVariationEngine.h"

#include "EngineCheck.h"
#include "VariationTestSupport.h"
#include "support/LogCapture.h"
#include "variation/PeakGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace tx5
{

namespace
{
// Tails are given in seconds, so a low rate keeps the buffers small: the longest one here, 10.8 s,
// takes 86400 samples.
constexpr double lowRate = 8000.0;

// A rising ramp to 0.5 and back down in a quarter of the time, so a reversal shows; level kept by normalisation.
juce::AudioBuffer<float> lopsidedHit (int channels = 1, int samples = 400)
{
    juce::AudioBuffer<float> hit (channels, samples);
    // With 400 samples the ramp climbs over 320 and falls over 80. The first sample is 0 and the
    // last 0.5 / 80 = 0.00625, so a reversed copy differs from the start, and the peak at 320 is
    // exactly 0.5.
    const auto top = samples * 4 / 5;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            hit.setSample (c, i, i < top ? 0.5f * i / top : 0.5f * (samples - i) / (samples - top));
    return hit;
}

// Relies on the defaults of EffectToggles having the reversal switched on; it just turns the other
// impact effects off.
EffectToggles onlyReverse()
{
    EffectToggles t;
    t.impactReverb = t.impactDelay = t.impactStereoWidth = t.impactPitchShift = t.impactSwell = false;
    return t;
}

std::unique_ptr<ImpactVariationEngine> makeEngine (const juce::AudioBuffer<float>& target, const EffectToggles& toggles,
                                                   double rate = lowRate)
{
    auto engine = std::make_unique<ImpactVariationEngine>();
    engine->setTarget (target, rate);
    engine->setEffectToggles (toggles);
    return engine;
}

// Looks at the first n samples and ignores a tail behind them. The comparison is exact, so it
// holds only if no later step changed the level. The variation needs at least the channels and
// samples of the hit.
bool startsReversed (const juce::AudioBuffer<float>& variation, const juce::AudioBuffer<float>& hit)
{
    const auto n = hit.getNumSamples();
    for (int c = 0; c < hit.getNumChannels(); ++c)
        for (int i = 0; i < n; ++i)
            if (variation.getSample (c, i) != hit.getSample (c, n - 1 - i))
                return false;
    return true;
}

// Raises the flag once the second variation is finished.
} // namespace

TEST (ImpactEngine, EmptyTargetGivesNothing)
{
    // The capture must exist before the engine does, or the line about its initialisation would be
    // missed.
    test::LogCapture log;
    ImpactVariationEngine engine;
    EXPECT_TRUE (engine.generate (4, std::nullopt, std::nullopt).empty());
    EXPECT_TRUE (log.contains ("[TARGET] [Impact] ERROR: No target audio set!"));
    EXPECT_TRUE (log.contains ("[TARGET] [Impact] Impact Variation Engine initialized"));

    const auto withTarget = makeEngine (lopsidedHit(), onlyReverse());
    EXPECT_TRUE (withTarget->generate (0, std::nullopt, std::nullopt).empty());
    // A negative count is not treated like 0: it throws std::length_error, the type std::vector
    // uses for a size it cannot hold.
    EXPECT_THROW (withTarget->generate (-1, std::nullopt, std::nullopt), std::length_error);
}

TEST (ImpactEngine, ForcedReversalsByCount)
{
    struct Case
    {
        int count;
        std::set<int> reversed;
    };
    // The first variation is reversed at every count listed. From 10 on a second one follows at
    // count / 2 in whole numbers: 10 / 2 = 5 and 13 / 2 = 6, while 9 still gets one. Drawn
    // parameters carry a reverse_probability of 0, so no random reversal disturbs the sets.
    const Case cases[] { { 1, { 0 } }, { 2, { 0 } }, { 9, { 0 } }, { 10, { 0, 5 } }, { 13, { 0, 6 } } };
    const auto hit = lopsidedHit (2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("count " + std::to_string (c.count));
        test::LogCapture log;
        const auto variations = makeEngine (hit, onlyReverse())->generate (c.count, std::nullopt, std::nullopt);
        ASSERT_EQ ((int) variations.size(), c.count);
        std::set<int> reversed;
        for (int i = 0; i < c.count; ++i)
        {
            EXPECT_EQ (variations[(size_t) i].getNumSamples(), hit.getNumSamples()) << "no tail without reverb and delay";
            if (startsReversed (variations[(size_t) i], hit))
                reversed.insert (i);
        }
        EXPECT_EQ (reversed, c.reversed);
        // The log counts variations from 1, the vector from 0.
        EXPECT_TRUE (log.contains ("[TARGET] [Impact] GUARANTEED REVERSE #1 on variation 1"));
    }
}

TEST (ImpactEngine, ReversalOffReversesNothing)
{
    auto toggles = onlyReverse();
    toggles.impactReverse = false;
    const auto hit = lopsidedHit();
    const auto engine = makeEngine (hit, toggles);

    test::LogCapture log;
    for (const auto& v : engine->generate (10, std::nullopt, std::nullopt))
        EXPECT_FALSE (startsReversed (v, hit));
    // The toggle must win over both ways to a reversal: the forced ones in generate above and a
    // certain roll here.
    engine->setParameters ({ { "reverse_probability", 1.0 } });
    EXPECT_FALSE (startsReversed (engine->createVariation(), hit));
    EXPECT_TRUE (log.contains ("[TARGET] [Impact] REVERSE disabled by user"));
    EXPECT_FALSE (log.contains ("GUARANTEED REVERSE"));
}

TEST (ImpactEngine, TailIsTheLongerOfReverbAndDelay)
{
    struct Case
    {
        bool reverb, delay;
        double decay, time, feedback;
        double tailSeconds;
    };
    // The longer tail counts, not the sum of the two. The delay tail is a number of echoes times
    // the delay time, and the number grows with the feedback: 6 at 0.4, 9 at 0.6 and 12 at 0.85.
    // So the fourth case compares 7.4 s with 0.9 s and the fifth lets the delay win with 10.8 s.
    const Case cases[] {
        { false, false, 0.8, 0.5, 0.6, 0.0 },
        { false, true, 0.8, 0.5, 0.6, 4.5 },   // 9 echoes of 0.5 s
        { true, false, 0.8, 0.5, 0.6, 7.4 },
        { true, true, 0.8, 0.15, 0.4, 7.4 },   // delay 6 x 0.15 s
        { true, true, 0.8, 0.9, 0.85, 10.8 },  // delay 12 x 0.9 s
    };
    const auto hit = lopsidedHit (2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tailSeconds).toStdString());
        auto toggles = onlyReverse();
        toggles.impactReverse = false;
        toggles.impactReverb = c.reverb;
        toggles.impactDelay = c.delay;
        const auto engine = makeEngine (hit, toggles);
        engine->setParameters ({ { "reverb_decay", c.decay }, { "delay_time", c.time }, { "delay_feedback", c.feedback } });
        const auto variation = engine->createVariation();
        EXPECT_EQ (variation.getNumChannels(), 2);
        // The tolerance of one sample allows for rounding when seconds become samples; 4.5 s are
        // 36000 samples at this rate.
        EXPECT_NEAR (variation.getNumSamples(), hit.getNumSamples() + c.tailSeconds * lowRate, 1.0);
    }
}

TEST (ImpactEngine, ChainLogsItsSteps)
{
    auto toggles = EffectToggles {};
    toggles.impactStereoWidth = false;
    toggles.impactSwell = false;
    const auto engine = makeEngine (lopsidedHit(), toggles);
    // Whatever is left out takes the engine's fallback, which the lines below show: reverb mix
    // 0.350, delay mix 0.500 and reversal probability 0.00. The fallback reverb mix lies below the
    // range from which random parameters are drawn.
    engine->setParameters ({ { "reverb_decay", 0.8 }, { "delay_time", 0.5 }, { "delay_feedback", 0.6 } });

    test::LogCapture log;
    engine->createVariation();
    // Each line is looked up on its own, so their order is not checked. The figures follow from
    // the settings: 7.40 s * 8000 = 59200 samples of tail, 59600 with the hit, and a delay of 0.5
    // * 8000 = 4000. The reversal line stops at "roll=" because the roll is random.
    for (const auto* line : {
             "[TARGET] [Impact] TAIL EXTENSION: reverb=7.40s, delay=4.50s, total=7.40s (59200 samples)",
             "[TARGET] [Impact] Buffer extended from 400 to 59600 samples",
             "[TARGET] [Impact] Effect Toggles - Reverb:ON, Delay:ON, StereoWidth:OFF, PitchShift:ON, Reverse:ON, Swell:OFF",
             "[TARGET] [Impact] REVERSE skipped (prob=0.00, roll=",
             "[TARGET][TARGET][TARGET] [Impact] REVERB PARAMS: mix=0.350 (from slider), size=0.800, decay=0.800",
             "[TARGET] [Impact] Applying MASSIVE REVERB (calling function now...)",
             "[TARGET][TARGET][TARGET] [Impact] JUCE Reverb configured - roomSize=0.80, damping=0.20, wetLevel=1.0 (100% wet for manual blend)",
             "[TARGET][TARGET][TARGET] [Impact] DELAY PARAMS: mix=0.500, time=0.500, feedback=0.600",
             "[TARGET] [Impact] Applying LONG DELAY (calling function now...)",
             "[TARGET][TARGET][TARGET] [Impact] Delay samples: 4000 / 59600",
             "[TARGET] [Impact] STEREO WIDTH disabled by user",
             "[TARGET] [Impact] SWELL disabled by user",
             "[TARGET] [Impact] Applying IMPACT NORMALIZATION" })
        EXPECT_TRUE (log.contains (line)) << line;
    EXPECT_FALSE (log.contains ("DRAMATIC PITCH SHIFT")) << "no pitch_shift: ratio 1";
}

TEST (ImpactEngine, ReversedHitKeepsItsTailAtTheEnd)
{
    // A delay with no wet signal keeps the buffer as the reversal left it.
    auto toggles = onlyReverse();
    // The delay is switched on for the room it adds: 9 echoes * 0.5 s * 8000 = 36000 samples.
    toggles.impactDelay = true;
    const auto hit = lopsidedHit();
    const auto engine = makeEngine (hit, toggles);
    engine->setParameters ({ { "reverse_probability", 1.0 }, { "delay_time", 0.5 }, { "delay_feedback", 0.6 },
                             { "delay_mix", 0.0 } });
    const auto variation = engine->createVariation();
    ASSERT_EQ (variation.getNumSamples(), hit.getNumSamples() + 36000);
    // The reversal must cover the hit alone. If it ran over the extended buffer, the 36000 silent
    // samples would come first and the hit would start after them.
    EXPECT_TRUE (startsReversed (variation, hit));
    EXPECT_EQ (variation.getMagnitude (0, hit.getNumSamples(), 36000), 0.0f);
}

TEST (ImpactEngine, NormalizationWhateverTheIntelligentSwitches)
{
    struct Case
    {
        float peak, expected;
    };
    // Loud peaks are brought down to 0.7 and quiet ones up to 0.5, while 0.5 itself stays. Silence
    // stays silent, since no gain can lift a peak of 0.
    const Case cases[] { { 1.2f, 0.7f }, { 0.05f, 0.5f }, { 0.5f, 0.5f }, { 0.96f, 0.7f }, { 0.0f, 0.0f } };
    for (const bool intelligent : { true, false })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::to_string (c.peak));
            auto toggles = onlyReverse();
            toggles.impactReverse = false;
            toggles.intelligentConstraints = toggles.intelligentNormalization = toggles.intelligentPreserveTransients = intelligent;
            auto hit = lopsidedHit (2);
            // The hit peaks at 0.5, so this gain sets the wanted peak: 1.2 / 0.5 = 2.4.
            hit.applyGain (c.peak / 0.5f);
            const auto engine = makeEngine (hit, toggles);
            EXPECT_NEAR (findPeak (engine->createVariation()), c.expected, 1e-6f);
        }

    juce::AudioBuffer<float> cleared (1, 100);
    cleared.clear();
    ImpactVariationEngine::applyImpactNormalization (cleared);
    // JUCE drops this flag as soon as a write pointer is requested, so the function has to leave a
    // silent buffer before touching its samples.
    EXPECT_TRUE (cleared.hasBeenCleared());
}

TEST (ImpactEngine, PitchNearUnityIsSkippedQuietly)
{
    auto toggles = onlyReverse();
    toggles.impactReverse = false;
    toggles.impactPitchShift = true;
    const auto hit = lopsidedHit();
    const auto engine = makeEngine (hit, toggles);

    test::LogCapture log;
    // The chain skips a wider band around 1 than the effect itself needs to: 4 % is passed over
    // here without even the log line.
    engine->setParameters ({ { "pitch_shift", 1.04 } });
    const auto unchanged = engine->createVariation();
    EXPECT_FALSE (log.contains ("DRAMATIC PITCH SHIFT"));
    EXPECT_EQ (unchanged.getSample (0, 200), hit.getSample (0, 200));

    engine->setParameters ({ { "pitch_shift", 2.0 } });
    const auto up = engine->createVariation();
    EXPECT_TRUE (log.contains ("[TARGET] [Impact] Applying DRAMATIC PITCH SHIFT"));
    // At ratio 2 output 100 reads hit sample 200, and output 300 would read 600, beyond the 400
    // there are. The peak at 320 lands on output 160, so the level stays 0.5 and normalisation
    // leaves the samples comparable.
    EXPECT_FLOAT_EQ (up.getSample (0, 100), hit.getSample (0, 200));
    EXPECT_EQ (up.getSample (0, 300), 0.0f);
}

TEST (ImpactEngine, ParametersStayInTheirRanges)
{
    const auto engine = makeEngine (lopsidedHit(), onlyReverse());
    // The lower bound can be drawn and the upper one cannot, hence the GE and LT below. The two
    // names not listed here are reverse_probability, fixed at 0, and pitch_shift, which is picked
    // from a list.
    const std::map<std::string, std::pair<double, double>> ranges {
        { "reverb_size", { 0.7, 1.0 } },          { "reverb_decay", { 0.7, 0.95 } },
        { "reverb_mix", { 0.5, 0.95 } },          { "delay_time", { 0.15, 0.9 } },
        { "delay_feedback", { 0.4, 0.85 } },      { "delay_mix", { 0.3, 0.75 } },
        { "stereo_width", { 1.3, 3.5 } },         { "shimmer_probability", { 0.0, 0.3 } },
        { "gate_reverb_probability", { 0.0, 0.25 } }, { "reverse_delay_probability", { 0.0, 0.2 } },
        { "ping_pong_probability", { 0.0, 0.35 } },   { "swell_probability", { 0.0, 0.25 } },
    };
    std::set<double> pitches;
    test::LogCapture quiet;
    for (int i = 0; i < 300; ++i)
    {
        const auto p = engine->generateParameters();
        ASSERT_EQ (p.size(), ranges.size() + 2);
        EXPECT_EQ (p.at ("reverse_probability"), 0.0);
        for (const auto& [name, range] : ranges)
        {
            ASSERT_GE (p.at (name), range.first) << name;
            ASSERT_LT (p.at (name), range.second) << name;
        }
        pitches.insert (p.at ("pitch_shift"));
    }
    // The whole set must turn up, so this needs enough draws: with seven equally likely ratios,
    // the chance of missing one in 300 is negligible. The values are compared exactly, so 0.707
    // and 1.333 must be these literals and not computed ratios.
    EXPECT_EQ (pitches, (std::set<double> { 0.5, 0.707, 0.75, 1.0, 1.333, 1.5, 2.0 }));
}

TEST (ImpactEngine, MonoTargetStaysMono)
{
    test::LogCapture log;
    const auto engine = makeEngine (lopsidedHit (1, 800), EffectToggles {});
    // The parameters are drawn at random, so the checks below are limited to what must hold for
    // every draw: channel count, peak and the mono path of the reverb.
    const auto variations = engine->generate (3, std::nullopt, std::nullopt);
    ASSERT_EQ (variations.size(), 3u);
    for (const auto& v : variations)
    {
        EXPECT_EQ (v.getNumChannels(), 1);
        EXPECT_LE (findPeak (v), 0.95f);
    }
    EXPECT_TRUE (log.contains ("Processed MONO reverb"));
    EXPECT_FALSE (log.contains ("Processed STEREO reverb"));
}

TEST (ImpactEngine, CancelReturnsTheFinishedVariations)
{
    // Declared before the engine, which gets its address, so the flag is destroyed after it.
    std::atomic<bool> cancel { false };
    const auto engine = makeEngine (lopsidedHit(), onlyReverse());
    engine->setCancelFlag (&cancel);
    // Raised once the second variation is finished.
    const test::RaiseFlagOnLogLine raiser (cancel, [] (const juce::String& line)
    {
        return line.contains ("Generated variation 2/");
    });
    // The flag goes up while the second variation is being reported. That one is still returned,
    // and the engine must stop before it adds a third.
    EXPECT_EQ (engine->generate (6, std::nullopt, std::nullopt).size(), 2u);
}

TEST (ImpactEngineThreads, FourEnginesDrawAtOnce)
{
    // Four workers share the impact generator, as four generator jobs do.
    test::LogCapture quiet;
    // Each worker has its own engine, so what they share is the random generator behind the static
    // randomRange. The extra 500 draws lengthen the time in which threads use it together.
    std::vector<std::thread> workers;
    std::atomic<int> wellFormed { 0 };
    for (int w = 0; w < 4; ++w)
        workers.emplace_back ([&wellFormed]
        {
            const auto hit = lopsidedHit (2, 200);
            const auto engine = makeEngine (hit, EffectToggles {}, 4000.0);
            const auto variations = engine->generate (3, std::nullopt, std::nullopt);
            bool ok = variations.size() == 3;
            // With the reverb on, each variation must be longer than its hit. The workers collect
            // their result in a bool and report it through the atomic counter, so the expectation
            // itself runs on the main thread.
            for (const auto& v : variations)
                ok = ok && v.getNumSamples() > hit.getNumSamples() && findPeak (v) <= 0.95f;
            for (int i = 0; i < 500; ++i)
            {
                const auto u = ImpactVariationEngine::randomRange (0.0, 1.0);
                ok = ok && u >= 0.0 && u < 1.0;
            }
            wellFormed += ok ? 1 : 0;
        });
    // All workers must be joined before the counter is read, and before it goes out of scope,
    // since they hold a reference to it.
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ (wellFormed.load(), 4);
}

TEST (EngineCheck, ImpactEngineWithItsTails)
{
    test::EngineExpectations expected;
    expected.engineName = "impact";
    expected.sampleRate = 8000.0;
    expected.target = lopsidedHit (2, 1600);
    expected.count = 4;
    expected.channels = 2;
    // With random parameters the length varies from 1600 + 56800 = 58400 to 1600 + 86400 = 88000
    // samples. The upper end is 12 echoes of 0.9 s; both settings are drawn from ranges that
    // exclude their top value, so it is a bound and not a typical length.
    expected.length = 1600 + (int) (7.1 * 8000.0);    // the shortest reverb tail
    expected.maxLength = 1600 + (int) (10.8 * 8000.0); // the longest delay tail
    test::checkEngine (expected);
}

TEST (EngineCheck, ImpactEngineWithoutTails)
{
    test::EngineExpectations expected;
    expected.engineName = "impact";
    expected.sampleRate = 8000.0;
    expected.target = lopsidedHit (1, 1600);
    expected.toggles.impactReverb = false;
    expected.toggles.impactDelay = false;
    // Ten is the smallest count in the reversal cases above that brings a second forced reversal.
    expected.count = 10;
    expected.channels = 1;
    // Without reverb and delay there is no tail, so the length is exactly that of the hit and no
    // maxLength is set.
    expected.length = 1600;
    // A mono hit gains nothing from the width; a variation neither reversed, pitched by more than 5 % nor
    // swelled is the hit at another level.
    expected.everyVariationChanges = false;
    test::checkEngine (expected);
}

} // namespace tx5
