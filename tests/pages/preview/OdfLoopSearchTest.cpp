/*
 * Checks that findOdfLoops passes on what the bar grid search finds in a tempo result's ODF, and
 * finds nothing when the result has none. The first test runs BeatAnalysisService on the same
 * input and compares field by field, then sends the finding through tempoResultApply into a
 * BeatGridInfo, as far as the page's grid.
 */
#include "pages/preview/OdfLoopSearch.h"

#include "analysis/tempo/BeatAnalysisService.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/SyntheticOdf.h"

#include <gtest/gtest.h>

namespace tx5
{

TEST (OdfLoopSearch, AResultWithAnOdfGivesTheLoopsOfItsBarGrid)
{
    constexpr double fps = 100.0, rate = 8000.0;
    const auto odf = test::makeGrooveOdf (3000, 12);
    const auto audio = test::makeThumps (odf, fps, rate, 30.0);
    const auto result = test::resultWithOdf (odf, fps, 120.0f);

    test::LogCapture log;
    const auto finding = findOdfLoops (result, audio, rate);
    // Both calls get the same input, so their numbers are compared exactly, without a tolerance.
    // The literal checks beside them keep the test from passing when both come back empty or
    // shifted alike: 30 s of audio at 120 BPM, in bars of 2 s, give 15 loops.
    const auto expected = BeatAnalysisService::detectLoopsFromODF (result, audio, rate, 4);

    EXPECT_EQ (finding.loops, expected.loops);
    EXPECT_EQ (finding.loops.size(), 15u);
    EXPECT_EQ (finding.bpm, expected.bpm);
    EXPECT_EQ (finding.confidence, expected.barCorrelation);
    EXPECT_GT (finding.confidence, 0.5f);
    EXPECT_EQ (finding.downbeatShiftSec, expected.gridOffsetSec);
    EXPECT_NEAR (finding.downbeatShiftSec, 0.119, 1e-9);
    EXPECT_EQ (finding.gridConfidence, expected.gridConfidence);
    EXPECT_TRUE (log.contains ("[Preview] ODF auto-loops: 15 loops, BPM 120.00"));
    EXPECT_TRUE (log.contains ("tempo refined (confidence 0.600)"));
    EXPECT_FALSE (log.contains ("No ODF data available for auto-loop detection"));

    // Through the page's grid: the loops become one-bar grid loops at the found tempo.
    TempoApplyRecord record { result, 30.0, finding };
    record.result.bpm = 120.0f;
    BeatGridInfo grid;
    std::vector<std::pair<double, double>> ranges;
    EXPECT_FLOAT_EQ (tempoResultApply::applyToGrid (record, grid, ranges), 120.0f);
    ASSERT_EQ (grid.detectedLoops.size(), 15u);
    // Loops are one bar long and counted from 0, so the last of 15 starts at bar 14.
    EXPECT_EQ (grid.detectedLoops[14].startBar, 14);
    EXPECT_EQ (grid.detectedLoops[14].numBars, 1);
    EXPECT_NEAR (grid.downbeatTime, 0.119, 1e-9);
}

TEST (OdfLoopSearch, WithoutAnOdfNothingIsFound)
{
    // The cached tempo and the click track both say 128, yet neither may stand in for the missing
    // ODF: the finding stays all zeros.
    BPMResult cached;
    cached.bpm = 128.0f;
    cached.dwtBPM = 128.0f;
    const auto audio = test::makeClickTrack (128.0, 8000.0, 10.0);
    test::LogCapture log;
    const auto finding = findOdfLoops (cached, audio, 8000.0);
    EXPECT_TRUE (finding.loops.empty());
    EXPECT_EQ (finding.bpm, 0.0f);
    EXPECT_EQ (finding.confidence, 0.0f);
    EXPECT_EQ (finding.downbeatShiftSec, 0.0);
    EXPECT_EQ (finding.gridConfidence, 0.0f);
    EXPECT_TRUE (log.contains ("[Preview] "));
    EXPECT_TRUE (log.contains ("No ODF data available for auto-loop detection"));
    EXPECT_FALSE (log.contains ("[ODF-AutoLoop]"));
}

} // namespace tx5
