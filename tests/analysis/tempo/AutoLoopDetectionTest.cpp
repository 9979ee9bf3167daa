/*
 * Runs loop detection from an ODF to finished loops, then checks its separate rules on small
 * inputs. In the end-to-end tests a pulse pattern is also rendered as matching audio. The detector
 * searches for the bar lag near the wavelet tempo, cuts the ODF into bars, compares neighbours,
 * marks anchors, classifies the remaining bars and lays one loop per bar on a grid that starts at
 * the first hit. At 100 frames a second a lag of 200 frames is a 2 s bar, or 120 BPM in four. The
 * last test computes its ODF from audio instead.
 */
#include "analysis/tempo/AutoLoopDetection.h"

#include "analysis/tempo/BeatAnalysisService.h"
#include "analysis/tempo/LteAnalysis.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/SyntheticOdf.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{
// One ODF frame lasts 10 ms, which is 80 audio samples at 8000 Hz, so a lag in frames divided by
// 100 is a time in seconds.
constexpr double fps = 100.0;
constexpr double audioRate = 8000.0;

AutoLoopResult detect (const std::vector<float>& odf, float dwt, double audioSeconds)
{
    // The audio is made from the same ODF, so both inputs agree on where the hits fall. The final
    // 4 in the call below is the number of beats in a bar.
    const auto audio = test::makeThumps (odf, fps, audioRate, audioSeconds);
    return BeatAnalysisService::detectLoopsFromODF (test::resultWithOdf (odf, fps, dwt), audio, audioRate, 4);
}

bool isEmpty (const AutoLoopResult& r)
{
    // An early return must leave these fields at their initial values. Exact comparison with 0
    // works because nothing has been computed into them.
    return r.loops.empty() && r.bars.empty() && r.anchors.empty() && r.bpm == 0.0f && r.barCorrelation == 0.0f
           && r.barLagFrames == 0 && r.totalBars == 0 && r.gridOffsetSec == 0.0 && ! r.hasGridOffset && ! r.tempoRefined;
}

std::vector<BarInfo> barsAnchoredAt (int count, int firstAnchored, int lastAnchored)
{
    std::vector<BarInfo> bars ((size_t) count);
    for (int b = 0; b < count; ++b)
    {
        bars[(size_t) b].index = b;
        // Both ends belong to the run, so a call with 10, 2 and 7 anchors six bars. isAnchor and
        // type are set together, as findAnchorRegions leaves them.
        if (b >= firstAnchored && b <= lastAnchored)
        {
            bars[(size_t) b].isAnchor = true;
            bars[(size_t) b].type = BarType::Anchor;
        }
    }
    return bars;
}
} // namespace

TEST (AutoLoopDetection, ThirtySecondsAtTheWaveletTempoGiveFifteenBarsOfTwoSeconds)
{
    // The groove's first hit is at frame 12: 120 ms into the audio.
    const auto odf = test::makeGrooveOdf (3000, 12);
    test::LogCapture log;
    const auto r = detect (odf, 120.0f, 30.0);

    EXPECT_TRUE (log.contains ("[ODF-AutoLoop] === AUTO LOOP DETECTION FROM ODF (AUTOCORRELATION) ==="));
    // Four beats at 120 BPM last 2 s, or 200 frames. The wide search takes 20 % on either side,
    // 160 to 240, and the tight one 5 %, 190 to 210.
    EXPECT_TRUE (log.contains ("Searching lag range: 160 - 240 frames"));
    EXPECT_TRUE (log.contains ("Expected lag: 200 frames (2.000s)"));
    EXPECT_TRUE (log.contains ("Tight search: 190 - 210 frames"));
    EXPECT_TRUE (log.contains ("Found peak at lag 200"));
    EXPECT_TRUE (log.contains ("No octave correction needed (ratio within range)"));
    EXPECT_EQ (r.barLagFrames, 200);
    EXPECT_GT (r.barCorrelation, 0.95f);
    EXPECT_EQ (r.totalBars, 15);
    ASSERT_EQ (r.bars.size(), 15u);
    // Bars are cut from frame 0 in steps of the lag, so bar 3 starts at 3 x 2.0 s. The 0.12 s
    // offset of the first hit is not in these times; it is in the loops checked further down.
    EXPECT_DOUBLE_EQ (r.bars[3].startSec, 6.0);
    EXPECT_DOUBLE_EQ (r.bars[3].endSec, 8.0);
    EXPECT_EQ (r.bars.back().corrNext, 0.0f);
    EXPECT_EQ (r.bars.front().corrPrev, 0.0f);
    // An edge bar has one neighbour, and its avgCorr is that single value, not half of it.
    EXPECT_EQ (r.bars.front().avgCorr, r.bars.front().corrNext);
    EXPECT_EQ (r.bars.back().avgCorr, r.bars.back().corrPrev);

    // Every bar repeats: one anchor up to the second-to-last bar, the last is outro.
    ASSERT_EQ (r.anchors.size(), 1u);
    EXPECT_EQ (r.anchors[0].startBar, 0);
    EXPECT_EQ (r.anchors[0].endBar, 13);
    EXPECT_EQ (r.anchoredBars, 14);
    EXPECT_EQ (r.bars.back().type, BarType::Outro);
    // Confidence is the share of anchored bars times the average correlation of the anchors, so 14
    // of 15 bars keep it at about 0.93 at best.
    EXPECT_NEAR (r.gridConfidence, 14.0f / 15.0f * r.avgAnchorCorrelation, 1e-6f);

    // Fifteen downbeats are too few for the regression: the beat tempo stands, at 0.6.
    EXPECT_TRUE (r.tempoRefined);
    EXPECT_FLOAT_EQ (r.bpm, 120.0f);
    EXPECT_FLOAT_EQ (r.refinedBpm, 120.0f);
    EXPECT_FLOAT_EQ (r.tempoConfidence, 0.6f);
    EXPECT_TRUE (r.hasGridOffset);
    EXPECT_NEAR (r.gridOffsetSec, 0.12, 0.002);

    // One loop of 240 / bpm per bar from the first hit; the last runs past the audio.
    ASSERT_EQ (r.loops.size(), 15u);
    for (size_t a = 0; a < r.loops.size(); ++a)
    {
        EXPECT_NEAR (r.loops[a].first, r.gridOffsetSec + 2.0 * (double) a, 1e-9);
        EXPECT_NEAR (r.loops[a].second - r.loops[a].first, 240.0 / r.bpm, 1e-9);
    }
    // The last loop ends at 0.12 + 14 x 2.0 + 2.0 = 30.12 s. Loop ends are not cut to the audio
    // length, so code that reads samples for a loop has to allow for this.
    EXPECT_GT (r.loops.back().second, 30.0);
    EXPECT_TRUE (log.contains ("Bar types: 14 anchor, 0 intro, 1 outro, 0 fill, 0 transition"));
}

TEST (AutoLoopDetection, WithoutAWaveletTempoTheBestLagOfTwoToFourSecondsIsUsed)
{
    // Bars of 240 frames (2.4 s, 100 BPM in four).
    const auto odf = test::makeGrooveOdf (4800, 0, 60);
    test::LogCapture log;
    const auto r = detect (odf, 0.0f, 48.0);
    // Without a tempo the range is a fixed 2 to 4 s, which is 200 to 400 frames. Twice the bar,
    // 480, falls outside, so 240 is the one lag in range at which whole bars line up.
    EXPECT_TRUE (log.contains ("No DWT BPM available - using generic range"));
    EXPECT_TRUE (log.contains ("Searching lag range: 200 - 400 frames"));
    EXPECT_TRUE (log.contains ("No DWT BPM - using best autocorr lag"));
    EXPECT_TRUE (log.contains ("[ODF-AutoLoop] No DWT BPM available for octave correction"));
    EXPECT_FALSE (log.contains ("Octave correction check:"));
    EXPECT_EQ (r.barLagFrames, 240);
    EXPECT_EQ (r.totalBars, 20);
    // Phase 2 finds the beat of 60 frames and, with no wavelet tempo to compare, keeps it.
    EXPECT_TRUE (log.contains ("Autocorr and DWT disagree, using autocorr"));
    // A beat of 60 frames lasts 0.6 s, and 60 / 0.6 = 100 BPM.
    EXPECT_NEAR (r.bpm, 100.0f, 1e-3f);
}

TEST (AutoLoopDetection, TheTightSearchStaysWithinFivePercentOfTheWaveletBar)
{
    // Bars of 180 frames against a wavelet bar of 200: the true period lies outside 190 - 210.
    const auto odf = test::makePulseOdf (3600, 180, [] (int) { return test::BarHits { { 0, 1.0f } }; });
    test::LogCapture log;
    const auto r = detect (odf, 120.0f, 36.0);
    // The wide search sees the true period of 180, but it does not decide the bar. Single pulses
    // 180 frames apart never meet at lags 190 to 210, so the expected 200 stands with a
    // correlation of 0 and gives 3600 / 200 = 18 bars.
    EXPECT_TRUE (log.contains ("Best lag: 180 frames"));
    EXPECT_TRUE (log.contains ("Low correlation (0.000) at expected bar duration - using expected lag anyway"));
    EXPECT_EQ (r.barLagFrames, 200);
    EXPECT_EQ (r.barCorrelation, 0.0f);
    EXPECT_EQ (r.totalBars, 18);
}

struct EarlyReturnCase
{
    // Becomes the suffix of the test name, so it has to be unique within the suite and free of
    // spaces.
    const char* name;
    int numFrames;
    double frameRate;
    float dwt;
    const char* message;
    // Further lines expected in the log before the detector gives up, such as the shortened lag
    // range.
    std::vector<const char*> alsoLogged;
};

class AutoLoopEarlyReturn : public ::testing::TestWithParam<EarlyReturnCase>
{
};

TEST_P (AutoLoopEarlyReturn, LeavesTheResultEmpty)
{
    const auto& c = GetParam();
    const auto audio = test::makeSilence (1, 800);
    test::LogCapture log;
    const auto r = BeatAnalysisService::detectLoopsFromODF (
        test::resultWithOdf (test::makeGrooveOdf (c.numFrames), c.frameRate, c.dwt), audio, audioRate, 4);
    EXPECT_TRUE (isEmpty (r));
    EXPECT_TRUE (log.contains (c.message));
    for (const auto* line : c.alsoLogged)
        EXPECT_TRUE (log.contains (line)) << line;
}

// The largest lag is half the ODF. 300 frames allow 150, below the wavelet minimum of 160. 400
// frames without a tempo allow 200, which equals the minimum, and a range of one single lag is
// refused as well.
INSTANTIATE_TEST_SUITE_P (
    Cases, AutoLoopEarlyReturn,
    ::testing::Values (EarlyReturnCase { "NoOdf", 0, fps, 120.0f, "[ODF-AutoLoop] No ODF data available", {} },
                       EarlyReturnCase { "NoFrameRate", 3000, 0.0, 120.0f, "[ODF-AutoLoop] No ODF data available", {} },
                       EarlyReturnCase { "ShortWithWavelet", 300, fps, 120.0f, "[ODF-AutoLoop] ODF too short for autocorrelation",
                                         { "Adjusted maxLag to 150 (limited by ODF size)" } },
                       EarlyReturnCase { "ShortWithoutWavelet", 400, fps, 0.0f, "[ODF-AutoLoop] ODF too short for autocorrelation",
                                         { "Adjusted maxLag to 200 (limited by ODF size)" } }),
    [] (const auto& info) { return std::string (info.param.name); });

struct OneBarCase
{
    int numFrames;
    const char* lowCorrelation;
};

class AutoLoopOneBar : public ::testing::TestWithParam<OneBarCase>
{
};

TEST_P (AutoLoopOneBar, GivesTheTempoOfTheExpectedLagAndNoLoops)
{
    // maxLag shrinks to N / 2, below the expected lag of 200: the table holds no correlation for it.
    const auto odf = test::makePulseOdf (GetParam().numFrames, 200, [] (int) { return test::BarHits { { 0, 1.0f } }; });
    test::LogCapture log;
    const auto r = detect (odf, 120.0f, GetParam().numFrames / fps);
    EXPECT_TRUE (log.contains (GetParam().lowCorrelation));
    // 390 / 200 and 370 / 200 both leave one whole bar, which has no neighbour to compare with.
    // The tempo is already set by then, 4 beats in 2.0 s, while the bar count and the lists stay
    // empty.
    EXPECT_TRUE (log.contains ("[ODF-AutoLoop] Not enough bars for analysis"));
    EXPECT_EQ (r.barLagFrames, 200);
    EXPECT_FLOAT_EQ (r.bpm, 120.0f);
    EXPECT_EQ (r.barCorrelation, 0.0f);
    EXPECT_EQ (r.totalBars, 0);
    EXPECT_TRUE (r.bars.empty());
    EXPECT_TRUE (r.loops.empty());
    EXPECT_FALSE (r.hasGridOffset);
}

// With a limit of 195 the tight search still reads lags 190 to 195, where the correlation is 0.
// With 185 it reads none, and the log shows the start value of -1. barCorrelation is 0 in both
// cases.
INSTANTIATE_TEST_SUITE_P (Lengths, AutoLoopOneBar,
                          ::testing::Values (OneBarCase { 390, "Low correlation (0.000)" },   // search 190 - 195
                                             OneBarCase { 370, "Low correlation (-1.000)" })); // search 190 - 185: empty

TEST (AutoLoopDetection, TheLagRangeFollowsTheWaveletTempoAndTheOdfLength)
{
    struct Case
    {
        int frames;
        float dwt;
        int minLag, maxLag;
    };
    // Integer division makes half of 479 equal 239, while 480 just reaches the full 240. With 300
    // frames the maximum ends below the minimum; barLagRange returns that as it is, so a caller
    // has to check for an empty range.
    for (const auto& c : { Case { 3000, 120.0f, 160, 240 }, Case { 3000, 0.0f, 200, 400 }, Case { 300, 120.0f, 160, 150 },
                           Case { 479, 120.0f, 160, 239 }, Case { 480, 120.0f, 160, 240 } })
    {
        const auto range = AutoLoopDetection::barLagRange (c.frames, fps, c.dwt, 4);
        EXPECT_EQ (range.minLag, c.minLag) << c.frames << " " << c.dwt;
        EXPECT_EQ (range.maxLag, c.maxLag) << c.frames << " " << c.dwt;
    }
}

TEST (AutoLoopDetection, TheOctaveCheckComparesSinglePrecisionRatiosExclusively)
{
    struct Case
    {
        float odfBpm, dwt, factor;
    };
    // The limits 1.7, 2.3, 0.4 and 0.6 themselves give factor 1. 170 / 100 in float equals 1.7f,
    // but 1.7f is slightly above the double 1.7, so comparing with a double would halve this
    // tempo. Between the limits, 171 is halved to 85.5 and 41 is doubled to 82.
    for (const auto& c : { Case { 170.0f, 100.0f, 1.0f }, Case { 230.0f, 100.0f, 1.0f }, Case { 40.0f, 100.0f, 1.0f },
                           Case { 60.0f, 100.0f, 1.0f }, Case { 171.0f, 100.0f, 0.5f }, Case { 229.0f, 100.0f, 0.5f },
                           Case { 41.0f, 100.0f, 2.0f }, Case { 59.0f, 100.0f, 2.0f }, Case { 100.0f, 100.0f, 1.0f } })
        EXPECT_EQ (AutoLoopDetection::octaveFactor (c.odfBpm, c.dwt), c.factor) << c.odfBpm;
}

TEST (AutoLoopDetection, TheAutocorrelationIsZeroWhereEitherSideIsSilent)
{
    std::vector<float> odf (600, 0.0f);
    odf[10] = 1.0f; // only the first 200 frames sound: every lag of 200 and more compares with silence
    // Entry i holds lag 200 + i and both ends count, so there are 300 - 200 + 1 = 101 entries. The
    // shifted side has no energy, and dividing by its norm would give NaN, which is not equal to
    // 0.
    const auto table = AutoLoopDetection::autocorrelate (odf, { 200, 300 });
    ASSERT_EQ (table.size(), 101u);
    for (auto v : table)
        EXPECT_EQ (v, 0.0f);
}

TEST (AutoLoopDetection, BarsAreClassifiedByTheAnchorsWithinEightBars)
{
    {
        // No anchor comes before bars 0 and 1, so they are intro. None comes after bars 8 and 9,
        // so they are outro.
        auto bars = barsAnchoredAt (10, 2, 7);
        AutoLoopDetection::classifyBars (bars);
        EXPECT_EQ (bars[0].type, BarType::Intro);
        EXPECT_EQ (bars[1].type, BarType::Intro);
        EXPECT_EQ (bars[8].type, BarType::Outro);
        EXPECT_EQ (bars[9].type, BarType::Outro);
        EXPECT_EQ (bars[5].type, BarType::Anchor);
    }
    for (const auto& [corr, type] : { std::pair { 0.4f, BarType::Transition }, std::pair { 0.39f, BarType::Fill } })
    {
        // Bar 10 is taken out of the run by hand and has anchors on both sides. In that position
        // avgCorr decides, and 0.4 itself still counts as a transition.
        auto bars = barsAnchoredAt (30, 0, 19);
        bars[10].isAnchor = false;
        bars[10].type = BarType::Unclassified;
        bars[10].avgCorr = corr;
        AutoLoopDetection::classifyBars (bars);
        EXPECT_EQ (bars[10].type, type) << corr;
    }
    {
        // The anchors end at bar 3 of 40. The outro covers just the last eight bars, from 40 - 8 =
        // 32 on, so the long gap of bars 4 to 31 becomes transition.
        auto bars = barsAnchoredAt (40, 0, 3);
        AutoLoopDetection::classifyBars (bars);
        for (int b = 4; b < 32; ++b)
            EXPECT_EQ (bars[(size_t) b].type, BarType::Transition) << b;
        for (int b = 32; b < 40; ++b)
            EXPECT_EQ (bars[(size_t) b].type, BarType::Outro) << b;
    }
}

TEST (AutoLoopDetection, SilentIntroAndAFillAreToldApartFromTheGroove)
{
    // 24 bars: three silent, a fill at bar 12 that shares only its downbeat with the groove.
    const auto odf = test::makePulseOdf (4800, 200, [] (int bar)
    {
        if (bar < 3)
            return test::BarHits {};
        if (bar == 12)
            return test::BarHits { { 0, 1.0f }, { 25, 0.9f }, { 75, 0.9f }, { 125, 0.9f }, { 175, 0.9f } };
        return test::grooveBar();
    });
    test::LogCapture log;
    const auto r = detect (odf, 120.0f, 48.0);
    ASSERT_EQ (r.totalBars, 24);
    EXPECT_EQ (r.bars[0].corrNext, 0.0f); // silent against silent: the plain dot product, 0
    // A region holds bars that resemble the bar after them, so the fill costs two bars: 11 has no
    // match ahead, and neither has 12. That leaves 3 to 10 and 13 to 22, 8 + 10 = 18 bars.
    ASSERT_EQ (r.anchors.size(), 2u);
    EXPECT_EQ (r.anchors[0].startBar, 3);
    EXPECT_EQ (r.anchors[0].endBar, 10);
    EXPECT_EQ (r.anchors[1].startBar, 13);
    EXPECT_EQ (r.anchors[1].endBar, 22);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ (r.bars[(size_t) b].type, BarType::Intro) << b;
    EXPECT_EQ (r.bars[11].type, BarType::Transition); // leads into the fill but repeats its predecessor
    // The fill resembles neither neighbour, so its avgCorr stays under 0.4. Bar 11 has one good
    // neighbour, which is enough to keep it a transition.
    EXPECT_EQ (r.bars[12].type, BarType::Fill);
    EXPECT_EQ (r.bars[23].type, BarType::Outro);
    EXPECT_EQ (r.anchoredBars, 18);
    EXPECT_TRUE (log.contains ("Bar types: 18 anchor, 3 intro, 1 outro, 1 fill, 1 transition"));
    // Loops do not depend on the bar type: the silent bars and the fill get one too.
    EXPECT_EQ (r.loops.size(), 24u);
}

TEST (AutoLoopDetection, ANearlySilentBarKeepsThePlainDotProductWithItsNeighbour)
{
    // Bar 0 holds one pulse of 0.005 (energy 3.75e-5, under the 1e-4 floor) against bar 1's downbeat.
    const auto odf = test::makePulseOdf (3000, 200, [] (int bar)
    {
        return bar == 0 ? test::BarHits { { 0, 0.005f } } : test::grooveBar();
    }, 10);
    const auto r = detect (odf, 120.0f, 30.0);
    ASSERT_EQ (r.totalBars, 15);
    // Dividing by the tiny norm of bar 0 would make an almost silent pulse look like a real match
    // for the downbeat, so below the floor the raw product is kept. Bar 1 sees the same value as
    // its corrPrev.
    EXPECT_NEAR (r.bars[0].corrNext, 0.0075f, 1e-7f); // 0.5 x 0.0025 + 1 x 0.005 + 0.5 x 0.0025
    EXPECT_NEAR (r.bars[1].corrPrev, 0.0075f, 1e-7f);
    EXPECT_GT (r.bars[1].corrNext, 0.99f);
}

TEST (AutoLoopDetection, ADrumLoopThroughTheLoopTempoEstimatorGivesOneLoopPerBar)
{
    // 16 s of a 120 BPM groove: kick on 1 and 3, snare on 2 and 4, hats on eighths.
    constexpr double rate = 22050.0, seconds = 16.0;
    std::vector<double> kicks, snares, hats;
    // Beats fall every 0.5 s, so 32 of them fill the 16 s and make eight bars. The hats sit
    // halfway between beats.
    for (int beat = 0; beat < 32; ++beat)
    {
        (beat % 2 == 0 ? kicks : snares).push_back (beat * 0.5);
        hats.push_back (beat * 0.5 + 0.25);
    }
    auto audio = test::makeClicks (kicks, rate, seconds, 1, 0.9f, 400);
    const auto snare = test::makeNoiseBursts (snares, 0.08, rate, seconds, 1, 0.6f);
    const auto hat = test::makeNoiseBursts (hats, 0.02, rate, seconds, 1, 0.2f);
    // All three buffers are built with the same rate and length, so the sample count of audio is
    // also valid for the two sources mixed in.
    audio.addFrom (0, 0, snare, 0, 0, audio.getNumSamples());
    audio.addFrom (0, 0, hat, 0, 0, audio.getNumSamples());

    const auto lte = runLteAnalysis (audio, rate, {});
    ASSERT_FALSE (lte.odf.empty());
    BPMResult tempo;
    tempo.odf = lte.odf;
    tempo.odfFrameRate = lte.odfFrameRate;
    // The wavelet tempo is set by hand, so this test depends on the computed ODF and not on a
    // tempo detector.
    tempo.dwtBPM = 120.0f;
    const auto r = BeatAnalysisService::detectLoopsFromODF (tempo, audio, rate, 4);

    EXPECT_NEAR (r.bpm, 120.0f, 1.5f);
    EXPECT_GT (r.barCorrelation, 0.5f);
    // Eight bars fit into 16 s only if the lag is no longer than 2 s and the ODF spans the whole
    // audio. A lag slightly above that leaves seven whole bars, which is accepted.
    EXPECT_GE (r.totalBars, 7);
    ASSERT_EQ ((int) r.loops.size(), r.totalBars);
    EXPECT_NEAR (r.gridOffsetSec, 0.0, 0.002);
    for (const auto& [start, end] : r.loops)
        EXPECT_NEAR (end - start, 240.0 / r.bpm, 1e-9);
    EXPECT_FALSE (r.anchors.empty());
}

} // namespace tx5
