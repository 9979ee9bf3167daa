/*
 * Checks how runs of similar bars become anchor regions, one stage at a time, using bars whose
 * corrNext is set by hand instead of measured. computeCorrelationStats turns those values into
 * percentiles and a threshold, findAnchorRegions collects runs at a given threshold and marks
 * their bars, and detectAdaptiveAnchors repeats that search with easier settings until a result
 * covers enough of the song. The pattern tests feed an ODF instead, because the choice between
 * one-bar and two-bar patterns is made from frames. Where a stage logs its decision, the tests
 * read the log to see which branch ran.
 */
#include "analysis/tempo/BeatAnalysisService.h"

#include "support/LogCapture.h"
#include "support/SyntheticOdf.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{
/** Bars whose corrNext are the given values, followed by a last bar (corrNext 0). */
std::vector<BarInfo> barsWithCorrelations (const std::vector<float>& corrNext)
{
    // corrNext links a bar to the one after it, so n values need n + 1 bars. An empty list still
    // gives one bar.
    std::vector<BarInfo> bars (corrNext.size() + 1);
    for (size_t b = 0; b < bars.size(); ++b)
    {
        bars[b].index = (int) b;
        bars[b].corrNext = b < corrNext.size() ? corrNext[b] : 0.0f;
    }
    return bars;
}

std::vector<float> repeated (size_t count, float value)
{
    return std::vector<float> (count, value);
}
} // namespace

TEST (CorrelationStats, PercentilesInterpolateBetweenSortedValues)
{
    // Shuffled on purpose: the statistics sort a copy.
    const auto bars = barsWithCorrelations ({ 0.5f, 0.1f, 1.0f, 0.3f, 0.8f, 0.2f, 0.9f, 0.4f, 0.7f, 0.6f });
    test::LogCapture log;
    const auto stats = BeatAnalysisService::computeCorrelationStats (bars);
    // Ten values sit at sorted positions 0 to 9, and percentile p reads position 9p. For p25 that
    // is 2.25, a quarter of the way from 0.3 to 0.4, hence 0.325; for p60 it is 5.4, hence 0.64.
    EXPECT_NEAR (stats.p25, 0.325f, 1e-6f);
    EXPECT_NEAR (stats.p50, 0.55f, 1e-6f);
    EXPECT_EQ (stats.median, stats.p50);
    EXPECT_NEAR (stats.p60, 0.64f, 1e-6f);
    EXPECT_NEAR (stats.p75, 0.775f, 1e-6f);
    EXPECT_NEAR (stats.mean, 0.55f, 1e-6f);
    // Population deviation: the squared distances from 0.55 sum to 0.825, and the root of 0.825 /
    // 10 is 0.28723. Dividing by 9 would give 0.3028.
    EXPECT_NEAR (stats.stdDev, 0.28723f, 1e-5f);
    // The last bar's corrNext of 0 is no measurement. If it were counted, min would be 0 and the
    // log would say N=11.
    EXPECT_FLOAT_EQ (stats.min, 0.1f);
    EXPECT_FLOAT_EQ (stats.max, 1.0f);
    // min (0.55 + 0.3 x 0.287, 0.64) = 0.636: inside the clamp.
    EXPECT_NEAR (stats.adaptiveThreshold, 0.55f + 0.3f * stats.stdDev, 1e-6f);
    EXPECT_TRUE (log.contains ("[AdaptiveAnchor] Correlation distribution:"));
    EXPECT_TRUE (log.contains ("N=10 mean=0.550"));
}

TEST (CorrelationStats, TheThresholdIsClampedAndDefaultsStayWithoutPairs)
{
    // Equal values have no spread, so the mean, p60 and the unclamped threshold are all 0.9, and
    // the upper limit of 0.8 takes over. For the 0.2 values below, the lower limit of 0.45 does.
    const auto high = BeatAnalysisService::computeCorrelationStats (barsWithCorrelations (repeated (12, 0.9f)));
    EXPECT_NEAR (high.stdDev, 0.0f, 1e-6f);
    EXPECT_NEAR (high.p60, 0.9f, 1e-6f);
    EXPECT_FLOAT_EQ (high.adaptiveThreshold, 0.8f);

    const auto low = BeatAnalysisService::computeCorrelationStats (barsWithCorrelations (repeated (12, 0.2f)));
    EXPECT_FLOAT_EQ (low.adaptiveThreshold, 0.45f);

    test::LogCapture log;
    // An empty list makes a single bar and no pair to measure. The fields keep their defaults, so
    // the 0.65 is a preset and not a computed threshold.
    const auto none = BeatAnalysisService::computeCorrelationStats (barsWithCorrelations ({}));
    EXPECT_TRUE (log.contains ("[AdaptiveAnchor] Not enough bars for correlation analysis"));
    EXPECT_EQ (none.mean, 0.0f);
    EXPECT_EQ (none.patternBars, 1);
    EXPECT_FLOAT_EQ (none.adaptiveThreshold, 0.65f);
}

TEST (PatternResolution, TwoBarsMustBeatOneBarByMoreThanFifteenHundredthsAndHalf)
{
    struct Case
    {
        float one, two;
        int bars;
    };
    // Both conditions are strict. 0.65 against 0.5 gains 0.15 and not more, so one bar stays; 0.5
    // against 0.3 gains 0.2 but is not above 0.5. With 0.9 and 1.0 the gain of 0.1 is too small,
    // however high the value.
    for (const auto& c : { Case { 0.5f, 0.65f, 1 }, Case { 0.5f, 0.66f, 2 }, Case { 0.3f, 0.5f, 1 }, Case { 0.3f, 0.51f, 2 },
                           Case { 0.9f, 1.0f, 1 } })
        EXPECT_EQ (AutoLoopDetection::patternBarsFor (c.one, c.two), c.bars) << c.one << " " << c.two;
}

TEST (PatternResolution, AlternatingBarsRepeatEveryTwoBars)
{
    // A and B share no frame: neighbouring bars never match, neighbouring pairs of bars always do.
    const auto odf = test::makePulseOdf (1600, 200, [] (int bar)
    {
        return bar % 2 == 0 ? test::BarHits { { 0, 1.0f }, { 100, 0.5f } } : test::BarHits { { 50, 1.0f }, { 150, 0.5f } };
    }, 10);
    test::LogCapture log;
    EXPECT_NEAR (BeatAnalysisService::computeTwoBarCorrelation (odf, 200, 8), 1.0f, 1e-5f);
    EXPECT_EQ (BeatAnalysisService::detectPatternResolution (odf, 200, 8), 2);
    EXPECT_TRUE (log.contains ("[PatternResolution] 1-bar avg corr: 0.000, 2-bar avg corr: 1.000"));
    EXPECT_TRUE (log.contains ("Detected 2-bar pattern (AABB style)"));

    // A groove that repeats in each bar matches itself over two bars just as well. The two-bar
    // value gains nothing, and the shorter pattern wins.
    const auto groove = test::makeGrooveOdf (1600);
    EXPECT_EQ (BeatAnalysisService::detectPatternResolution (groove, 200, 8), 1);
    EXPECT_TRUE (log.contains ("Using 1-bar pattern (standard)"));
}

TEST (PatternResolution, ThreeBarsOrSilenceGiveNoTwoBarCorrelation)
{
    const auto odf = test::makeGrooveOdf (1600);
    test::LogCapture log;
    // Two segments of two bars take four bars. With three the correlation is 0, and
    // detectPatternResolution settles on 1 without logging a comparison.
    EXPECT_EQ (BeatAnalysisService::computeTwoBarCorrelation (odf, 200, 3), 0.0f);
    EXPECT_EQ (BeatAnalysisService::detectPatternResolution (odf, 200, 3), 1);
    EXPECT_FALSE (log.contains ("[PatternResolution]"));
    // Neither an empty ODF nor an all-zero one has energy to normalise by. The answer has to be a
    // plain 0; NaN would fail this comparison.
    EXPECT_EQ (BeatAnalysisService::computeTwoBarCorrelation ({}, 200, 8), 0.0f);
    EXPECT_EQ (BeatAnalysisService::computeTwoBarCorrelation (std::vector<float> (1600, 0.0f), 200, 8), 0.0f);
    // Eight bars give at most three pairs of two-bar segments, even when the ODF holds more.
    auto longer = test::makeGrooveOdf (2400);
    // Frames from 1600 on get a spike every seventh frame, which does not fit the groove. Bars 0
    // to 7 end at frame 1599, so an average still at 1 shows that the later frames were left out.
    for (int f = 1600; f < 2400; ++f)
        longer[(size_t) f] = f % 7 == 0 ? 1.0f : 0.0f;
    EXPECT_NEAR (BeatAnalysisService::computeTwoBarCorrelation (longer, 200, 8), 1.0f, 1e-5f);
}

TEST (AnchorRegions, ARunNeedsTheMinimumLengthAndNeverHoldsTheLastBar)
{
    for (const auto& [runLength, expected] : { std::pair { 4, 1u }, std::pair { 3, 0u } })
    {
        std::vector<float> corr (10, 0.1f);
        for (int b = 2; b < 2 + runLength; ++b)
            corr[(size_t) b] = 0.9f;
        // Ten values make eleven bars. The high ones fill bars 2 to 5 for a run of 4, but only 2
        // to 4 for a run of 3, one short of the minimum.
        auto bars = barsWithCorrelations (corr);
        const auto regions = BeatAnalysisService::findAnchorRegions (bars, 0.8f, 4, 2.0);
        ASSERT_EQ (regions.size(), expected) << runLength;
        if (expected == 0)
            continue;
        EXPECT_EQ (regions[0].startBar, 2);
        EXPECT_EQ (regions[0].endBar, 5);
        EXPECT_EQ (regions[0].numBars, 4);
        // Times are bar indices times the 2.0 s bar length, and a region ends where its last bar
        // ends: (5 + 1) x 2.0 = 12.0.
        EXPECT_DOUBLE_EQ (regions[0].startSec, 4.0);
        EXPECT_DOUBLE_EQ (regions[0].endSec, 12.0);
        EXPECT_TRUE (bars[5].isAnchor);
        EXPECT_EQ (bars[5].type, BarType::Anchor);
        EXPECT_FALSE (bars[6].isAnchor);
    }

    auto bars = barsWithCorrelations ({ 0.9f, 0.7f, 1.0f, 0.8f });
    // The threshold is inclusive, or the 0.7 of bar 1 would split the run. The average is (0.9 +
    // 0.7 + 1.0 + 0.8) / 4 = 0.85.
    const auto regions = BeatAnalysisService::findAnchorRegions (bars, 0.7f, 2, 1.5);
    ASSERT_EQ (regions.size(), 1u);
    EXPECT_EQ (regions[0].endBar, 3); // closed by the last bar, whose corrNext is 0
    EXPECT_NEAR (regions[0].avgCorr, 0.85f, 1e-6f);
    EXPECT_FLOAT_EQ (regions[0].minCorr, 0.7f);
    EXPECT_FALSE (bars[4].isAnchor);
}

TEST (AdaptiveAnchors, TheMinimumLengthDependsOnThePatternAndTheSongLength)
{
    struct Case
    {
        int bars, patternBars;
        const char* line;
    };
    // Sixteen against fifteen bars pins the short-song limit. The third case shows that a two-bar
    // pattern lowers the minimum to 2 even at sixteen bars.
    for (const auto& c : { Case { 16, 1, "Using minBars=4 (standard)" }, Case { 15, 1, "Using minBars=2 (short song: 15 bars)" },
                           Case { 16, 2, "Using minBars=2 (2-bar pattern detected)" } })
    {
        auto bars = barsWithCorrelations (repeated ((size_t) c.bars - 1, 0.9f));
        CorrelationStats stats;
        stats.patternBars = c.patternBars;
        test::LogCapture log;
        BeatAnalysisService::detectAdaptiveAnchors (bars, stats, 2.0);
        EXPECT_TRUE (log.contains (c.line)) << c.line;
    }
}

TEST (AdaptiveAnchors, CorrelationsOfATenthOfTheThresholdMakeTheWholeSongOneAnchor)
{
    auto bars = barsWithCorrelations (repeated (19, 0.2f));
    test::LogCapture log;
    const auto stats = BeatAnalysisService::computeCorrelationStats (bars);
    const auto regions = BeatAnalysisService::detectAdaptiveAnchors (bars, stats, 2.0);
    // The values are all 0.2, which is also the median, yet the fallback thresholds stop at 0.30.
    // No bar can qualify in any of the four attempts.
    EXPECT_TRUE (log.contains ("Attempt 1/4: adaptive (threshold=0.45)"));
    EXPECT_TRUE (log.contains ("Attempt 2/4: lowered (threshold=0.40)"));
    EXPECT_TRUE (log.contains ("Attempt 3/4: median (threshold=0.35, minBars=2)"));
    EXPECT_TRUE (log.contains ("Attempt 4/4: permissive (threshold=0.30, minBars=2)"));
    EXPECT_EQ (log.count ("No anchors found, trying next fallback..."), 4);
    EXPECT_TRUE (log.contains ("[AdaptiveAnchor] All fallbacks exhausted - using entire song as anchor"));
    ASSERT_EQ (regions.size(), 1u);
    EXPECT_EQ (regions[0].startBar, 0);
    // The whole-song region includes the last bar, unlike a region found from a run. Its average
    // and minimum still leave out that bar's 0; counting it would give 0.19 and 0.
    EXPECT_EQ (regions[0].endBar, 19);
    EXPECT_EQ (regions[0].numBars, 20);
    EXPECT_NEAR (regions[0].avgCorr, 0.2f, 1e-6f);
    EXPECT_NEAR (regions[0].minCorr, 0.2f, 1e-6f);
    EXPECT_DOUBLE_EQ (regions[0].endSec, 40.0);
    for (const auto& bar : bars)
        EXPECT_EQ (bar.type, BarType::Anchor);
}

TEST (AdaptiveAnchors, AttemptsCoveringLessThanAFifthAreRejectedUntilTheLast)
{
    // Four strong bars of 21 (19 %) against four of 20 (20 %).
    CorrelationStats stats;
    // These values are set by hand to stay above the 0.3 of the weak bars, so the later attempts
    // find the same four bars instead of a longer region.
    stats.adaptiveThreshold = 0.9f;
    stats.median = 0.5f;
    stats.p25 = 0.5f;
    for (const auto& [count, acceptedAt] : { std::pair { 21, 4 }, std::pair { 20, 1 } })
    {
        auto corr = repeated ((size_t) count - 1, 0.3f);
        for (int b = 0; b < 4; ++b)
            corr[(size_t) b] = 0.95f;
        auto bars = barsWithCorrelations (corr);
        test::LogCapture log;
        const auto regions = BeatAnalysisService::detectAdaptiveAnchors (bars, stats, 2.0);
        // 4 / 21 = 0.190 misses the fifth in three attempts, and the fourth is accepted
        // regardless; 4 / 20 = 0.2 is enough at once. The number of rejections is therefore
        // acceptedAt - 1.
        EXPECT_EQ (log.count ("Coverage too low, trying next fallback..."), acceptedAt - 1) << count;
        ASSERT_EQ (regions.size(), 1u);
        EXPECT_EQ (regions[0].endBar, 3);
        EXPECT_TRUE (log.contains ("Anchor 0: bars 0-3 (4 bars, avgCorr=0.95)"));
        EXPECT_TRUE (bars[3].isAnchor);
        EXPECT_FALSE (bars[4].isAnchor);
    }
}

TEST (AdaptiveAnchors, MarksOfAnEarlierRunAreCleared)
{
    std::vector<float> corr (19, 0.1f);
    corr[0] = corr[1] = corr[2] = corr[3] = 0.95f;
    auto bars = barsWithCorrelations (corr);
    // Puts stale marks on every bar, as a second analysis of the same vector would meet them.
    // Without a reset, bar 10 would stay an anchor of type Fill although its correlation is 0.1.
    for (auto& bar : bars)
    {
        bar.isAnchor = true;
        bar.type = BarType::Fill;
    }
    CorrelationStats stats;
    stats.adaptiveThreshold = 0.9f;
    const auto regions = BeatAnalysisService::detectAdaptiveAnchors (bars, stats, 2.0);
    ASSERT_EQ (regions.size(), 1u);
    EXPECT_EQ (bars[3].type, BarType::Anchor);
    EXPECT_FALSE (bars[10].isAnchor);
    EXPECT_EQ (bars[10].type, BarType::Unclassified);
}

TEST (AdaptiveAnchors, OneBarHasNoAnchors)
{
    std::vector<BarInfo> bars (1);
    test::LogCapture log;
    EXPECT_TRUE (BeatAnalysisService::detectAdaptiveAnchors (bars, {}, 2.0).empty());
    EXPECT_TRUE (log.contains ("[AdaptiveAnchor] Not enough bars"));
    // Even a threshold of 0 and a minimum of one bar find nothing, because the only bar is also
    // the last.
    EXPECT_TRUE (BeatAnalysisService::findAnchorRegions (bars, 0.0f, 1, 2.0).empty());
}

} // namespace tx5
