/*
 * Feeds synthetic drum loops at 44.1 kHz to MultiBandExtractor and checks tempo, bar count, step
 * patterns, hit list, log lines and early stopping. Helpers add kicks and filtered noise to silent
 * buffers at chosen times, so the expected steps follow from those times: at 120 BPM a sixteenth
 * lasts 0.125 s, and a hit at 0.5 s belongs to step 4. The noise comes from fixed seeds, which
 * lets some tests compare two extractions for exact equality. Two parameterised suites cover
 * length and tempo cases; the other tests build their own loops.
 */
#include "patterns/MultiBandExtractor.h"

#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>

#include <cmath>
#include <functional>
#include <set>

namespace tx5
{
namespace
{
    constexpr double rate = 44100.0;
    using Extractor = MultiBandExtractor;

    /** Decaying 60 Hz sine kicks. */
    void addKicks (juce::AudioBuffer<float>& buffer, const std::vector<double>& times, float amplitude = 0.9f)
    {
        // Samples are added to what the buffer already holds, so kicks can overlap hats and
        // snares. Each kick ends after 0.4 s (17640 samples) or at the buffer's end, whichever
        // comes first; by 0.4 s the envelope has dropped to exp(-4), about 0.02.
        for (const auto time : times)
        {
            const auto start = (int) std::lround (time * rate);
            for (int i = 0; i < (int) (0.4 * rate) && start + i < buffer.getNumSamples(); ++i)
            {
                const auto t = i / rate;
                const auto tone = std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t);
                const auto value = amplitude * (float) (tone * std::exp (-t * 10.0));
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.addSample (c, start + i, value);
            }
        }
    }

    /** Decaying noise bursts through two band-pass sections at centreHz (snares near 700 Hz, hats near 12 kHz). */
    void addNoiseHits (juce::AudioBuffer<float>& buffer, const std::vector<double>& times, double centreHz,
                       float amplitude, double decayPerSecond, int seed)
    {
        // Both sections use this one coefficient set with a Q of 1. Running them in series
        // steepens the slopes on either side of centreHz, so less of a burst leaks into the
        // neighbouring bands.
        auto coefficients = juce::dsp::IIR::Coefficients<float>::makeBandPass (rate, (float) centreHz, 1.0f);
        juce::Random random (seed);
        for (const auto time : times)
        {
            // New filters for each hit start from cleared state, so no ringing carries over from
            // the hit before. The random generator lives outside the loop instead: successive hits
            // get different noise, yet the same seed repeats the same sequence on the next call.
            juce::dsp::IIR::Filter<float> first (coefficients), second (coefficients);
            const auto start = (int) std::lround (time * rate);
            for (int i = 0; i < (int) (0.15 * rate) && start + i < buffer.getNumSamples(); ++i)
            {
                // One noise value is drawn per sample, not per channel, so the channels receive
                // identical signals. Drawing inside the channel loop would make the mono and
                // stereo versions of a beat differ and break the tests that compare them.
                const auto noise = (random.nextFloat() * 2.0f - 1.0f) * (float) std::exp (-(i / rate) * decayPerSecond);
                const auto value = amplitude * second.processSample (first.processSample (noise));
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.addSample (c, start + i, value);
            }
        }
    }

    // Reduces a pattern to the indexes of its nonzero cells, so a test can state the expected
    // rhythm without depending on velocities.
    std::set<int> activeSteps (const Extractor::Pattern& pattern)
    {
        std::set<int> steps;
        for (size_t s = 0; s < pattern.size(); ++s)
            if (pattern[s] != 0)
                steps.insert ((int) s);
        return steps;
    }

    // A bpm of 0 leaves the tempo to the extractor's own estimate, which several edge cases rely
    // on; the positive values used here are expected back unchanged with a confidence of 1.
    Extractor::Config knownTempo (float bpm)
    {
        Extractor::Config config;
        config.knownBpm = bpm;
        return config;
    }

    // Each call makes its own extractor, so no state can pass from one extraction to the next. The
    // tests for reuse and for the stop flag call Extractor directly.
    Extractor::Result extract (const juce::AudioBuffer<float>& buffer, const Extractor::Config& config = {})
    {
        return Extractor().extract (buffer, rate, config);
    }

    // Floats are compared exactly, without a tolerance, because the callers expect both runs to do
    // the same arithmetic on the same samples.
    void expectSameResult (const Extractor::Result& a, const Extractor::Result& b)
    {
        EXPECT_EQ (a.success, b.success);
        EXPECT_EQ (a.bpm, b.bpm);
        EXPECT_EQ (a.bpmConfidence, b.bpmConfidence);
        EXPECT_EQ (a.bars, b.bars);
        EXPECT_EQ (a.bandPatterns, b.bandPatterns);
        EXPECT_EQ (a.categoryPatterns, b.categoryPatterns);
        EXPECT_EQ (a.bandHitCounts, b.bandHitCounts);
        for (size_t band = 0; band < a.bandHits.size(); ++band)
        {
            // Stops before the inner loop could index past the shorter list. ASSERT_EQ returns
            // from this helper only: the calling test carries on, already marked as failed.
            ASSERT_EQ (a.bandHits[band].size(), b.bandHits[band].size());
            for (size_t h = 0; h < a.bandHits[band].size(); ++h)
            {
                EXPECT_EQ (a.bandHits[band][h].timeSec, b.bandHits[band][h].timeSec);
                EXPECT_EQ (a.bandHits[band][h].strength, b.bandHits[band][h].strength);
            }
        }
    }

    /** One bar at 120 BPM: kicks on 1 and 3, snares on 2 and 4, hats on every eighth. */
    juce::AudioBuffer<float> makeBasicBeat (int numChannels)
    {
        // The 2 s hold 16 steps of 0.125 s: kicks fall on steps 0 and 8, snares on 4 and 12, hats
        // on the even steps. Steps 0, 4, 8 and 12 therefore hold two sounds at once, which the
        // extractor has to separate by band.
        auto beat = test::makeSilence (numChannels, (int) (2.0 * rate));
        addKicks (beat, { 0.0, 1.0 });
        addNoiseHits (beat, { 0.5, 1.5 }, 700.0, 4.0f, 30.0, 7);
        addNoiseHits (beat, { 0.0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75 }, 12000.0, 1.5f, 80.0, 8);
        return beat;
    }
} // namespace

// One row of the edge table: the input first, then the expected result. An empty fill leaves the
// buffer silent and a knownBpm of 0 asks for an estimate. The name becomes the test's suffix, so
// GoogleTest needs it to be unique and made of letters, digits or underscores.
struct EdgeCase
{
    const char* name;
    int numChannels;
    int numSamples;
    std::function<void (juce::AudioBuffer<float>&)> fill;
    float knownBpm;
    bool success;
    float bpm;
    float confidence;
    int bars;
};

// Ties the suite name shared by TEST_P and the instantiation to the EdgeCase parameter; no set-up
// is needed.
class MultiBandExtractorEdges : public ::testing::TestWithParam<EdgeCase>
{
};

TEST_P (MultiBandExtractorEdges, GivesTheExpectedResult)
{
    const auto& c = GetParam();
    auto buffer = test::makeSilence (c.numChannels, c.numSamples);
    // Calling a std::function without a target throws, so the rows that give {} must skip this.
    if (c.fill)
        c.fill (buffer);

    const auto result = extract (buffer, knownTempo (c.knownBpm));
    EXPECT_EQ (result.success, c.success);
    EXPECT_NEAR (result.bpm, c.bpm, 1.0e-4f);
    EXPECT_FLOAT_EQ (result.bpmConfidence, c.confidence);
    EXPECT_EQ (result.bars, c.bars);
    // Checked before the branch because the length is expected from failed extractions too, for
    // example 22049 / 44100 s for the sample that is one short.
    EXPECT_FLOAT_EQ (result.durationSec, (float) c.numSamples / (float) rate);

    // A failed result has empty lists and no hits, yet gridSteps stays at 16 although bars is 0.
    if (! c.success)
    {
        EXPECT_EQ (result.errorMessage, "Sample too short for pattern extraction.");
        EXPECT_EQ (result.gridSteps, 16);
        EXPECT_TRUE (result.categoryPatterns.empty());
        EXPECT_TRUE (result.hits.empty());
        EXPECT_EQ (result.totalHits, 0);
        for (int b = 0; b < Extractor::numBands; ++b)
        {
            EXPECT_TRUE (result.bandHits[(size_t) b].empty());
            EXPECT_TRUE (result.bandPatterns[(size_t) b].empty());
        }
        return;
    }

    EXPECT_TRUE (result.errorMessage.isEmpty());
    EXPECT_EQ (result.gridSteps, c.bars * 16);
    for (const auto& pattern : result.bandPatterns)
        EXPECT_EQ ((int) pattern.size(), result.gridSteps);
    // These four categories have a row whether or not anything was hit. The ASSERT in the loop
    // comes before at(), which would throw on a missing key.
    ASSERT_EQ (result.categoryPatterns.size(), 4u);
    for (const auto category : { DrumCategory::Kick, DrumCategory::Snare, DrumCategory::HiHat, DrumCategory::Perc })
    {
        ASSERT_EQ (result.categoryPatterns.count (category), 1u);
        EXPECT_EQ ((int) result.categoryPatterns.at (category).size(), result.gridSteps);
    }
    EXPECT_TRUE (activeSteps (result.categoryPatterns.at (DrumCategory::Perc)).empty());
}

// Replaces the buffer it is given instead of adding to it, deriving the duration and channel count
// from the old one so that the click track is as long as the table row asks.
const auto clicksAt90 = [] (juce::AudioBuffer<float>& buffer)
{
    buffer = test::makeClickTrack (90.0, rate, buffer.getNumSamples() / rate, buffer.getNumChannels(), 0.05, 64);
};

// The shortest accepted input is 22050 samples, or 0.5 s. At the fallback tempo of 120 a bar lasts
// 2 s, so that is a quarter of a bar, yet the expected count is 1: the result never rounds down to
// no bars here. Confidence tells the source of the tempo apart: 1 for a known one, 0.5 for the
// fallback, 0 for a failure.
INSTANTIATE_TEST_SUITE_P (
    Cases, MultiBandExtractorEdges,
    ::testing::Values (
        EdgeCase { "ExactlyTheMinimumPasses", 1, 22050, {}, 0.0f, true, 120.0f, 0.5f, 1 },
        EdgeCase { "OneSampleShortFails", 1, 22049, {}, 0.0f, false, 0.0f, 0.0f, 0 },
        EdgeCase { "EmptyBufferFails", 1, 0, {}, 0.0f, false, 0.0f, 0.0f, 0 },
        EdgeCase { "NoChannelsFail", 0, 0, {}, 0.0f, false, 0.0f, 0.0f, 0 },
        // 52735 samples make 99 envelope frames: too few for the tempo estimate, whatever the loop holds.
        EdgeCase { "UnderOneHundredFramesFallsBackTo120", 1, 52735, clicksAt90, 0.0f, true, 120.0f, 0.5f, 1 },
        EdgeCase { "SilenceFallsBackTo120", 2, (int) (3.0 * rate), {}, 0.0f, true, 120.0f, 0.5f, 2 },
        EdgeCase { "TwoSecondsAt120IsOneBar", 1, (int) (2.0 * rate), {}, 120.0f, true, 120.0f, 1.0f, 1 },
        // 1.45 bars round down, 1.5 bars round up.
        EdgeCase { "TwoPointNineSecondsIsOneBar", 1, (int) (2.9 * rate), {}, 120.0f, true, 120.0f, 1.0f, 1 },
        EdgeCase { "ThreeSecondsIsTwoBars", 1, (int) (3.0 * rate), {}, 120.0f, true, 120.0f, 1.0f, 2 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (MultiBandExtractor, SilenceSucceedsWithoutHitsAndLogsTheFallback)
{
    // Has to exist before the extraction starts, or the fallback line would be logged with nobody
    // capturing it.
    test::LogCapture log;
    const auto result = extract (test::makeSilence (2, (int) (3.0 * rate)));
    EXPECT_TRUE (result.success);
    EXPECT_TRUE (result.hits.empty());
    EXPECT_EQ (result.totalHits, 0);
    for (const auto& [category, pattern] : result.categoryPatterns)
        EXPECT_TRUE (activeSteps (pattern).empty()) << getDrumCategoryName (category);
    for (const auto& pattern : result.bandPatterns)
        EXPECT_TRUE (activeSteps (pattern).empty());
    EXPECT_TRUE (log.lines().contains ("[MultiBandExtractor]   BPM detection failed, using default 120"));
}

TEST (MultiBandExtractor, LogsEveryStep)
{
    test::LogCapture log;
    extract (makeBasicBeat (1), knownTempo (120.0f));
    // The Snare fragment pins the printed grid as well: 16 characters with an X at indexes 4 and
    // 12, for the hits at 0.5 s and 1.5 s, and dots elsewhere.
    for (const auto* fragment : { "[MultiBandExtractor] === BAND-FIRST EXTRACTION START ===", "[MultiBandExtractor] STEP 1",
                                  "[MultiBandExtractor] STEP 2", "[MultiBandExtractor] STEP 3", "[MultiBandExtractor] STEP 4",
                                  "[MultiBandExtractor] STEP 5", "Using known BPM", "Snare  ....X.......X...",
                                  "[MultiBandExtractor] === EXTRACTION COMPLETE ===" })
        EXPECT_TRUE (log.contains (fragment)) << fragment;

    // Without this the first run's lines would still be there, and the check that STEP 1 is absent
    // would fail.
    log.clear();
    extract (test::makeSilence (1, 100));
    EXPECT_TRUE (log.lines().contains ("[MultiBandExtractor] ERROR: Sample too short for pattern extraction."));
    EXPECT_FALSE (log.contains ("STEP 1"));
}

// A stop flag set before the extraction, or by the time a step is logged: it ends unsuccessful at the next
// step, with nothing found; a clear flag changes nothing.
TEST (MultiBandExtractor, AStopFlagEndsItAtTheNextStep)
{
    // Raises the flag from inside the extractor's own log call, so the stop lands at a known point
    // of the extraction and the test depends on no timing. While at is empty, logging never raises
    // it.
    struct StopOnLine final : juce::Logger
    {
        void logMessage (const juce::String& line) override
        {
            if (at.isNotEmpty() && line.contains (at))
                stop = true;
            lines.add (line);
        }
        juce::String at;
        std::atomic<bool> stop { false };
        juce::StringArray lines;
    };
    const auto beat = makeBasicBeat (2);
    const auto unstopped = extract (beat, knownTempo (120.0f));
    ASSERT_TRUE (unstopped.success);
    for (const auto* at : { "", "STEP 1", "STEP 2" })
    {
        SCOPED_TRACE (at);
        StopOnLine logger;
        logger.at = at;
        // The empty entry stands for a flag that is already set when the extraction begins; for
        // the other two it starts clear and is raised by the matching line.
        logger.stop = juce::String (at).isEmpty();
        juce::Logger::setCurrentLogger (&logger);
        const auto result = Extractor().extract (beat, rate, knownTempo (120.0f), &logger.stop);
        // The logger is a local of this loop pass while JUCE keeps a plain pointer to it, so it
        // must be unset before the pass ends. The checks come after this line, so none of them can
        // leave early with the pointer still set.
        juce::Logger::setCurrentLogger (nullptr);
        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.totalHits, 0);
        // Holds for all three entries: even a flag raised as late as the STEP 2 line must end the
        // run before STEP 3 is logged.
        EXPECT_FALSE (logger.lines.joinIntoString ("\n").contains ("STEP 3"));
    }
    std::atomic<bool> clear { false };
    expectSameResult (Extractor().extract (beat, rate, knownTempo (120.0f), &clear), unstopped);
}

TEST (MultiBandExtractor, FindsKicksSnaresAndHatsOnTheirSteps)
{
    const auto result = extract (makeBasicBeat (2), knownTempo (120.0f));
    // On failure categoryPatterns is empty and the at() calls below would throw, so the test ends
    // here instead.
    ASSERT_TRUE (result.success);
    EXPECT_EQ (result.bars, 1);
    EXPECT_EQ (activeSteps (result.categoryPatterns.at (DrumCategory::Kick)), (std::set<int> { 0, 8 }));
    EXPECT_EQ (activeSteps (result.categoryPatterns.at (DrumCategory::Snare)), (std::set<int> { 4, 12 }));
    EXPECT_EQ (activeSteps (result.categoryPatterns.at (DrumCategory::HiHat)), (std::set<int> { 0, 2, 4, 6, 8, 10, 12, 14 }));
    EXPECT_TRUE (activeSteps (result.categoryPatterns.at (DrumCategory::Perc)).empty());

    // Every cell is a velocity; each band's strongest onset has strength 1.
    for (const auto& [category, pattern] : result.categoryPatterns)
        for (const auto cell : pattern)
            EXPECT_TRUE (cell == 0 || (cell >= 64 && cell <= 127));
    for (size_t b = 0; b < result.bandHits.size(); ++b)
    {
        // A band without onsets has no strongest hit, and its pattern would peak at 0 rather than
        // 127.
        if (result.bandHits[b].empty())
            continue;
        float strongest = 0.0f;
        for (const auto& hit : result.bandHits[b])
            strongest = std::max (strongest, hit.strength);
        EXPECT_FLOAT_EQ (strongest, 1.0f) << Extractor::bandName ((int) b);
        // Strength 1 maps to the top velocity, so the strongest onset must show up in the band's
        // pattern as 127.
        EXPECT_EQ (*std::max_element (result.bandPatterns[b].begin(), result.bandPatterns[b].end()), 127);
    }
}

TEST (MultiBandExtractor, HitListHoldsEveryBandOnsetSortedByTime)
{
    const auto result = extract (makeBasicBeat (1), knownTempo (120.0f));
    ASSERT_TRUE (result.success);

    int counted = 0;
    for (int b = 0; b < Extractor::numBands; ++b)
    {
        EXPECT_EQ (result.bandHitCounts[(size_t) b], (int) result.bandHits[(size_t) b].size());
        counted += result.bandHitCounts[(size_t) b];
        // Within one band the times strictly increase, so a band never reports two onsets at the
        // same moment. The merged list below allows equal times, since different bands may fire
        // together.
        for (size_t h = 1; h < result.bandHits[(size_t) b].size(); ++h)
            EXPECT_LT (result.bandHits[(size_t) b][h - 1].timeSec, result.bandHits[(size_t) b][h].timeSec);
    }
    EXPECT_EQ (result.totalHits, counted);
    ASSERT_EQ ((int) result.hits.size(), counted);

    // Comparing multisets of (time, band) proves that the merged list neither loses, invents nor
    // repeats an onset, without fixing the order of entries that share a time.
    std::multiset<std::pair<float, int>> fromBands, fromList;
    for (int b = 0; b < Extractor::numBands; ++b)
        for (const auto& hit : result.bandHits[(size_t) b])
            fromBands.insert ({ hit.timeSec, b });

    bool twoBandsAtOneTime = false;
    for (size_t h = 0; h < result.hits.size(); ++h)
    {
        const auto& hit = result.hits[h];
        if (h > 0)
        {
            EXPECT_LE (result.hits[h - 1].timeSec, hit.timeSec);
            twoBandsAtOneTime = twoBandsAtOneTime || result.hits[h - 1].timeSec == hit.timeSec;
        }
        // The band of a merged hit is not stored as an index here but recovered from bandEnergies,
        // where exactly one entry may be nonzero. That entry must equal the hit's strength.
        int ownBand = -1;
        for (int b = 0; b < Extractor::numBands; ++b)
        {
            if (hit.bandEnergies[(size_t) b] != 0.0f)
            {
                EXPECT_EQ (ownBand, -1) << "more than one band holds energy";
                ownBand = b;
            }
        }
        // Guards the lookups below against an index of -1 when no band holds energy.
        ASSERT_GE (ownBand, 0);
        EXPECT_EQ (hit.bandEnergies[(size_t) ownBand], hit.strength);
        EXPECT_EQ (hit.category, (int) Extractor::bandCategory (ownBand));
        fromList.insert ({ hit.timeSec, ownBand });
    }
    EXPECT_EQ (fromList, fromBands);
    // A kick reaches SUB and LOW in the same frame: two entries, not one.
    EXPECT_TRUE (twoBandsAtOneTime);
}

TEST (MultiBandExtractor, FindsTheDownbeatOfALoopCutOnIt)
{
    // The first kick starts on sample 0, so there is no quieter audio before it for its attack to
    // stand out from, and it still has to be found.
    const std::vector<double> kickTimes { 0.0, 0.5, 1.0, 1.5 };
    auto loop = test::makeSilence (1, (int) (2.0 * rate));
    addKicks (loop, kickTimes);

    const auto result = extract (loop, knownTempo (120.0f));
    ASSERT_TRUE (result.success);
    EXPECT_EQ (activeSteps (result.categoryPatterns.at (DrumCategory::Kick)), (std::set<int> { 0, 4, 8, 12 }));

    // Each kick-band onset lies within one hop of its kick, and every kick is found.
    std::set<double> found;
    for (const auto& hit : result.hits)
    {
        if (hit.category != (int) DrumCategory::Kick)
            continue;
        // Picks the kick time closest to this onset. One kick may appear once per kick band, so
        // several onsets can map to the same time; the set merges them, and its size of 4 shows
        // that no kick was missed. The doubles are copies out of kickTimes, which makes them
        // compare equal reliably.
        const auto nearest = *std::min_element (kickTimes.begin(), kickTimes.end(), [&] (double a, double b)
                                                { return std::abs (a - hit.timeSec) < std::abs (b - hit.timeSec); });
        EXPECT_LE (std::abs (hit.timeSec - nearest) * rate, 512.0) << hit.timeSec;
        found.insert (nearest);
    }
    EXPECT_EQ (found.size(), kickTimes.size());
}

// A click tempo and the estimates that count as right for it. There may be more than one, because
// the true beat length can fall between two whole lags.
struct TempoCase
{
    double clickBpm;
    std::vector<float> acceptedEstimates;
};

class MultiBandExtractorTempo : public ::testing::TestWithParam<TempoCase>
{
};

// The estimate is the tempo of a whole lag at 86.13 frames per second: 120 is lag 43 (120.19), 90 lag 57 or 58.
TEST_P (MultiBandExtractorTempo, EstimatesAClickTrackToItsLag)
{
    const auto& c = GetParam();
    test::LogCapture log;
    const auto result = extract (test::makeClickTrack (c.clickBpm, rate, 10.0, 1, 0.05, 64));
    ASSERT_TRUE (result.success);
    // With a hop of 512 samples the estimate is 60 * 86.1328 / lag: lag 43 gives 120.185, while 90
    // BPM needs 57.4 frames, so both 57 (90.666) and 58 (89.103) are accepted. The tolerance of
    // 0.01 also rejects the fallback, since 120 is 0.185 away from 120.185.
    EXPECT_TRUE (std::any_of (c.acceptedEstimates.begin(), c.acceptedEstimates.end(),
                              [&] (float bpm) { return std::abs (result.bpm - bpm) < 0.01f; }))
        << result.bpm;
    EXPECT_GE (result.bpmConfidence, 0.2f);
    EXPECT_LE (result.bpmConfidence, 1.0f);
    EXPECT_TRUE (log.contains ("Detected BPM"));
}

INSTANTIATE_TEST_SUITE_P (Tempi, MultiBandExtractorTempo,
                          ::testing::Values (TempoCase { 120.0, { 120.185f } }, TempoCase { 90.0, { 90.666f, 89.103f } }));

TEST (MultiBandExtractor, KnownTempoWinsOverTheEstimate)
{
    // The clicks run at 90 BPM, so a result of exactly 100 can only have come from the config.
    const auto result = extract (test::makeClickTrack (90.0, rate, 10.0, 1, 0.05, 64), knownTempo (100.0f));
    EXPECT_EQ (result.bpm, 100.0f);
    EXPECT_EQ (result.bpmConfidence, 1.0f);
    EXPECT_EQ (result.bars, 4); // 10 s at 100 BPM: 4.17 bars
}

TEST (MultiBandExtractor, MixesTheFirstTwoChannelsOnly)
{
    const auto mono = makeBasicBeat (1);
    const auto stereo = makeBasicBeat (2);
    auto threeChannels = makeBasicBeat (3);
    auto noise = test::makeNoiseBursts ({ 0.1, 0.3, 0.7 }, 0.1, rate, 2.0, 1, 0.9f);
    // Overwrites the beat in the third channel with bursts at times where the beat has no hits. If
    // that channel reached the mix, its onsets would change the result.
    threeChannels.copyFrom (2, 0, noise, 0, 0, noise.getNumSamples());

    const auto fromMono = extract (mono, knownTempo (120.0f));
    ASSERT_TRUE (fromMono.success);
    expectSameResult (extract (stereo, knownTempo (120.0f)), fromMono);
    expectSameResult (extract (threeChannels, knownTempo (120.0f)), fromMono);

    // Kicks on the left and hats on the right: the mix holds both.
    auto split = test::makeSilence (2, (int) (2.0 * rate));
    // The helpers write to every channel of a buffer, so each sound is rendered into a mono buffer
    // of its own and then copied to one side.
    auto kicks = test::makeSilence (1, split.getNumSamples());
    auto hats = test::makeSilence (1, split.getNumSamples());
    addKicks (kicks, { 0.0, 1.0 });
    addNoiseHits (hats, { 0.5, 1.5 }, 12000.0, 1.5f, 80.0, 8);
    split.copyFrom (0, 0, kicks, 0, 0, split.getNumSamples());
    split.copyFrom (1, 0, hats, 0, 0, split.getNumSamples());
    const auto mixed = extract (split, knownTempo (120.0f));
    EXPECT_EQ (activeSteps (mixed.categoryPatterns.at (DrumCategory::Kick)), (std::set<int> { 0, 8 }));
    EXPECT_EQ (activeSteps (mixed.categoryPatterns.at (DrumCategory::HiHat)), (std::set<int> { 4, 12 }));
}

TEST (MultiBandExtractor, OneExtractorServesAnotherFftSizeAfterTheFirst)
{
    const auto beat = makeBasicBeat (1);
    auto smallFft = knownTempo (120.0f);
    smallFft.fftSize = 1024;

    // One object runs at size 1024, then at the config's default size, then at 1024 again. The
    // second run must match a new extractor and the third must match the first, so nothing sized
    // or filled for one FFT may affect the next.
    Extractor reused;
    const auto first = reused.extract (beat, rate, smallFft);
    const auto second = reused.extract (beat, rate, knownTempo (120.0f));
    expectSameResult (second, extract (beat, knownTempo (120.0f)));
    expectSameResult (reused.extract (beat, rate, smallFft), first);
}

} // namespace tx5
