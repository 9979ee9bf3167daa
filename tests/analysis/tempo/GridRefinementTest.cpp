/*
 * Checks how a rough tempo and an onset function become an exact tempo and a grid start. The tests
 * go through the steps one by one: the beat lag by autocorrelation, the choice between that tempo,
 * the wavelet tempo and the triplet, the kick beat, the line fitted through the downbeats, and the
 * first hit in the raw audio. Tests that call detectLoopsFromODF run the steps together and check
 * the resulting loops. Expected log lines show which branch was taken where the numbers alone
 * would not.
 */
#include "analysis/tempo/GridRefinement.h"

#include "analysis/tempo/BeatAnalysisService.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/SyntheticOdf.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{
// At 100 frames a second one frame is 10 ms, so frame 12 is 120 ms and a lag of 50 frames is 120
// BPM.
constexpr double fps = 100.0;
constexpr double audioRate = 8000.0;

// The lag stays 0 because the cases that use this helper are expected to depend on the tempos and
// the strength alone.
GridRefinement::BeatTempo beat (double bpm, double tripletBpm = 0.0, double strength = 0.0)
{
    return { 0, bpm, tripletBpm, strength };
}

// Takes channel 0 only, so the buffer needs at least one channel.
GridRefinement::Audio audioOf (const juce::AudioBuffer<float>& buffer, double rate)
{
    return { buffer.getReadPointer (0), buffer.getNumSamples(), rate };
}
} // namespace

TEST (GridRefinement, BeatLagsRunFromOneThirdToOneSecond)
{
    const auto odf = test::makeGrooveOdf (3000);
    test::LogCapture log;
    const auto found = GridRefinement::findBeatTempo (odf, fps);
    EXPECT_TRUE (log.contains ("Lag range: 33 - 100 samples"));
    // A lag of 50 frames gives 60 / 50 x 100 = 120 BPM. The triplet lag is 4/3 of that, 66.7, cut
    // down to 66 frames, or about 90.9 BPM.
    EXPECT_EQ (found.lag, 50);
    EXPECT_DOUBLE_EQ (found.bpm, 120.0);
    EXPECT_DOUBLE_EQ (found.tripletBpm, 60.0 / 66 * fps);
    EXPECT_NEAR (found.tripletStrength, 0.0, 1e-9); // nothing 66 frames apart

    // No positive product at all: the lag stays at the top of the tempo range.
    const auto silent = GridRefinement::findBeatTempo (std::vector<float> (3000, 0.0f), fps);
    EXPECT_EQ (silent.lag, 33);
}

TEST (GridRefinement, TheBeatTempoIsSettledAgainstTheWaveletTempoOrTheTriplet)
{
    struct Case
    {
        GridRefinement::BeatTempo beat;
        float dwt;
        double tempo;
        const char* line;
    };
    // The first five cases have no triplet: 160 against 80 is halved, 61 against 120 is doubled to
    // 122, 125 and 120 are averaged, 140 is too far off, and a DWT tempo of 0 leaves the
    // autocorrelation tempo. The other four test the triplet. It needs a ratio near 4/3 and a
    // strength above 0.7: 120 / 90 with 0.71 passes, even though the DWT agrees with 120, while
    // 115 / 90, a strength of exactly 0.7 and 120 / 111 do not.
    const Case cases[] = {
        { beat (160.0), 80.0f, 80.0, "Autocorr ~2x DWT, halving autocorr result" },
        { beat (61.0), 120.0f, 122.0, "Autocorr ~0.5x DWT, doubling autocorr result" },
        { beat (125.0), 120.0f, 122.5, "Autocorr agrees with DWT, using average" },
        { beat (140.0), 120.0f, 140.0, "Autocorr and DWT disagree, using autocorr" },
        { beat (120.0), 0.0f, 120.0, "Autocorr and DWT disagree, using autocorr" },
        { beat (120.0, 90.0, 0.71), 120.0f, 90.0, "TRIPLET CORRECTION: 120.00 BPM looks like 4/3 of actual tempo" },
        { beat (115.0, 90.0, 0.71), 0.0f, 115.0, "Autocorr and DWT disagree, using autocorr" },
        { beat (120.0, 90.0, 0.7), 120.0f, 120.0, "Autocorr agrees with DWT, using average" },
        { beat (120.0, 111.0, 0.9), 0.0f, 120.0, "Autocorr and DWT disagree, using autocorr" },
    };
    for (const auto& c : cases)
    {
        // A new capture for each case keeps a line logged by an earlier case from satisfying this
        // one.
        test::LogCapture log;
        EXPECT_DOUBLE_EQ (GridRefinement::decideBeatTempo (c.beat, c.dwt), c.tempo) << c.beat.bpm << " " << c.dwt;
        EXPECT_TRUE (log.contains (c.line)) << c.line;
    }
}

TEST (GridRefinement, TheKickBeatTakesTheStrictlyLargestScore)
{
    struct Case
    {
        std::array<double, 4> scores;
        int kick;
    };
    // Equal scores go to the earlier beat: { 1, 0, 1, 0 } gives 0 and { 1, 1, 2, 2 } gives 2. Four
    // zeros give beat 0.
    for (const auto& c : { Case { { 1, 0, 1, 0 }, 0 }, Case { { 0, 1, 0, 1 }, 1 }, Case { { 1, 1, 2, 2 }, 2 },
                           Case { { 0, 0, 0, 0 }, 0 }, Case { { 1, 2, 3, 4 }, 3 }, Case { { 4, 3, 2, 1 }, 0 } })
        EXPECT_EQ (GridRefinement::kickBeat (c.scores), c.kick);
}

TEST (GridRefinement, AFitOnAPerfectGridHasAnRSquaredOfOne)
{
    std::vector<GridRefinement::Downbeat> downbeats;
    for (int i = 0; i < 20; ++i)
        downbeats.push_back ({ i, 0.12 + 1.9 * i });
    const auto fit = GridRefinement::fitDownbeats (downbeats);
    EXPECT_NEAR (fit.slope, 1.9, 1e-12);
    EXPECT_NEAR (fit.intercept, 0.12, 1e-12);
    EXPECT_NEAR (fit.rSquared, 1.0, 1e-12);

    // A peak in the middle: flat line through the mean, nothing explained.
    const auto flat = GridRefinement::fitDownbeats ({ { 0, 0.0 }, { 1, 1.0 }, { 2, 0.0 } });
    EXPECT_NEAR (flat.slope, 0.0, 1e-12);
    EXPECT_NEAR (flat.intercept, 1.0 / 3.0, 1e-12);
    EXPECT_NEAR (flat.rSquared, 0.0, 1e-12);
    // Both downbeats have index 3, so the indices have no spread and the slope would divide by
    // zero. The fit must report 0, not NaN.
    EXPECT_EQ (GridRefinement::fitDownbeats ({ { 3, 1.0 }, { 3, 1.1 } }).rSquared, 0.0);
}

// A bar lasts 2 s, or 200 frames, so 3800 frames hold 19 downbeats and 4000 hold 20. These lie on
// either side of the limit for the regression.
struct DownbeatCountCase
{
    int frames;
    int downbeats;
    float confidence;
};

class GridRefinementDownbeats : public ::testing::TestWithParam<DownbeatCountCase>
{
};

TEST_P (GridRefinementDownbeats, TwentyAreNeededForTheRegression)
{
    const auto& c = GetParam();
    // Bar starts at 120 ms + 2 s x i; the raw audio's first hit at 120 ms.
    const auto odf = test::makeGrooveOdf (c.frames, 12);
    const double seconds = c.frames / fps;
    const auto audio = test::makeThumps (odf, fps, audioRate, seconds);
    test::LogCapture log;
    const auto r = BeatAnalysisService::detectLoopsFromODF (test::resultWithOdf (odf, fps, 120.0f), audio, audioRate, 4);
    EXPECT_TRUE (log.contains ("Found " + juce::String (c.downbeats) + " downbeat transients"));
    EXPECT_TRUE (r.tempoRefined);
    EXPECT_NEAR (r.tempoConfidence, c.confidence, 1e-6f);
    EXPECT_NEAR (r.bpm, 120.0f, 1e-3f);
    // Both fields must carry the same tempo, whether or not the regression ran.
    EXPECT_EQ (r.refinedBpm, r.bpm);
    if (c.downbeats >= 20)
    {
        EXPECT_TRUE (log.contains ("TEMPO CORRECTION APPLIED!"));
        EXPECT_TRUE (log.contains ("Intercept (offset): 120.0ms"));
    }
    else
        EXPECT_TRUE (log.contains ("Not enough downbeats, using autocorr BPM: 120.00"));
    // Whatever the regression said, the loops start at the raw audio's first hit.
    EXPECT_TRUE (log.contains ("USING RAW AUDIO FIRST KICK: 119.00 ms"));
    EXPECT_NEAR (r.gridOffsetSec, 0.119, 1e-9);
    EXPECT_NEAR (r.loops.front().first, 0.119, 1e-9);
}

INSTANTIATE_TEST_SUITE_P (Counts, GridRefinementDownbeats,
                          ::testing::Values (DownbeatCountCase { 3800, 19, 0.6f }, DownbeatCountCase { 4000, 20, 1.0f }));

TEST (GridRefinement, TheFirstTransientIsTheFirstLoudWindowOfTheFirstHalfSecond)
{
    const auto hit = test::makeClicks ({ 0.12, 0.3 }, audioRate, 1.0, 1, 0.9f, 16);
    test::LogCapture log;
    const auto f = GridRefinement::firstTransientSec (audioOf (hit, audioRate));
    // Stops the test here if nothing was found, because reading an empty optional is undefined.
    ASSERT_TRUE (f.has_value());
    EXPECT_NEAR (*f, 0.12, 0.002);
    // 5 % of the 0.9 click is 0.045. The tick below sits at sample 80, which is 10 ms: at 0.04 it
    // is passed over, at 0.05 it becomes the first transient.
    EXPECT_TRUE (log.contains ("Transient threshold (5%): 0.0450"));

    // A quiet tick before the hit stays under 5 % of the loudest window.
    auto ticked = hit;
    ticked.setSample (0, 80, 0.04f);
    EXPECT_NEAR (*GridRefinement::firstTransientSec (audioOf (ticked, audioRate)), 0.12, 0.002);
    ticked.setSample (0, 80, 0.05f);
    EXPECT_NEAR (*GridRefinement::firstTransientSec (audioOf (ticked, audioRate)), 0.01, 0.002);
}

TEST (GridRefinement, NoTransientIsFoundInSilenceLateAudioOrBelowAThousandHertz)
{
    // The click at 0.6 s is as loud as in the test above but lies outside the half second that is
    // searched.
    const auto late = test::makeClicks ({ 0.6 }, audioRate, 1.0, 1, 0.9f, 16);
    EXPECT_FALSE (GridRefinement::firstTransientSec (audioOf (late, audioRate)).has_value());
    // A null pointer with zero samples is accepted input and finds nothing.
    EXPECT_FALSE (GridRefinement::firstTransientSec ({ nullptr, 0, audioRate }).has_value());

    // One millisecond is 0.999 of a sample at 999 Hz and a whole sample at 1000 Hz. The same click
    // is found only at the second rate.
    const auto slow = test::makeClicks ({ 0.1 }, 999.0, 1.0, 1, 0.9f, 4);
    EXPECT_FALSE (GridRefinement::firstTransientSec (audioOf (slow, 999.0)).has_value());
    const auto thousand = test::makeClicks ({ 0.1 }, 1000.0, 1.0, 1, 0.9f, 4);
    EXPECT_NEAR (*GridRefinement::firstTransientSec (audioOf (thousand, 1000.0)), 0.1, 0.002);
}

TEST (GridRefinement, LeadingSilenceOfMoreThanHalfASecondPutsTheGridAtZero)
{
    // The groove starts at frame 60, or 600 ms, just past the searched half second.
    const auto odf = test::makeGrooveOdf (3000, 60);
    const auto audio = test::makeThumps (odf, fps, audioRate, 30.0);
    test::LogCapture log;
    const auto r = BeatAnalysisService::detectLoopsFromODF (test::resultWithOdf (odf, fps, 120.0f), audio, audioRate, 4);
    EXPECT_TRUE (log.contains ("No transient in first 500ms, assuming kick at start"));
    // An offset of 0 still counts as a decided offset, so the flag is set.
    EXPECT_TRUE (r.hasGridOffset);
    EXPECT_EQ (r.gridOffsetSec, 0.0);
    EXPECT_EQ (r.loops.front().first, 0.0);

    // Without channels the search has nothing to read either.
    const auto none = BeatAnalysisService::detectLoopsFromODF (test::resultWithOdf (odf, fps, 120.0f),
                                                              juce::AudioBuffer<float>(), audioRate, 4);
    EXPECT_EQ (none.gridOffsetSec, 0.0);
    // Loops of four beats at 120 BPM last 2 s, so the 30 s of onset function give 15. The length
    // cannot come from the audio, which is empty here.
    EXPECT_EQ (none.loops.size(), 15u);
}

TEST (GridRefinement, TheBassEnvelopeHasOneRmsValuePerOnsetFrame)
{
    const auto tone = test::makeSine (40.0, audioRate, 2.0, 1, 0.5f);
    const auto envelope = GridRefinement::bassEnvelope (audioOf (tone, audioRate), fps);
    ASSERT_EQ (envelope.size(), 200u);
    // Far below the 100 Hz corner a steady tone passes at about its RMS.
    EXPECT_NEAR (envelope[150], 0.5f / std::sqrt (2.0f), 0.05f);

    const auto high = test::makeSine (2000.0, audioRate, 2.0, 1, 0.5f);
    EXPECT_LT (GridRefinement::bassEnvelope (audioOf (high, audioRate), fps)[150], 0.05f);
}

TEST (GridRefinement, ThePhaseIsTheStepWhoseBeatsSumTheMostOdf)
{
    // Pulses at frames 30, 80, 130 and so on are half a second apart, the beat length of a 2 s
    // bar.
    std::vector<float> odf (1000, 0.0f);
    for (int f = 30; f < 1000; f += 50)
        odf[(size_t) f] = 1.0f;
    // 200 steps of 10 ms across a 2 s bar; the beats of the step at 300 ms land on every pulse.
    EXPECT_NEAR (GridRefinement::gridPhaseSec (odf, fps, 2.0, 10.0), 0.3, 1e-9);
    EXPECT_EQ (GridRefinement::gridPhaseSec (std::vector<float> (1000, 0.0f), fps, 2.0, 10.0), 0.0);
}

} // namespace tx5
