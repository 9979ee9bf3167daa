/*
 * Exercises the loop tempo estimate first in steps and then as a whole: tatum candidates from a
 * duration, the kurtosis that singles out one loud hit, the grid fit over the ODF, and
 * estimateLoopTempo on readers that hold short signals. The ODF has 100 values a second, so 4 s of
 * audio become 400 values, the size the step tests use as well. LteAnalysisDetails is an optional
 * output, and how much of it is filled shows at which stage a loop was refused.
 */
#include "analysis/tempo/LoopTempoEstimator.h"

#include "LteTestReader.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace tx5
{
namespace
{
    using Candidates = std::map<int, std::vector<int>>;

    test::RecordingLteReader clicks (const std::vector<double>& times, double rate, double seconds)
    {
        return test::RecordingLteReader::of (test::makeClicks (times, rate, seconds, 1, 0.9f, 32), rate);
    }

    // Uses the looser threshold and an empty progress callback, and passes a length limit only
    // when a test gives one.
    std::optional<double> estimate (const LTE::LteAudioReader& reader, LTE::LteAnalysisDetails& details,
                                    std::optional<std::int64_t> maxSeconds = std::nullopt)
    {
        return LTE::estimateLoopTempo (reader, LTE::ThresholdLevel::Looser, {}, &details, maxSeconds);
    }
} // namespace

TEST (LteThresholds, ScoreThresholdPerLevel)
{
    // The enum value serves as the index, so the order of the table and that of ThresholdLevel
    // must match.
    EXPECT_EQ (LTE::loopThresholds[(size_t) LTE::ThresholdLevel::Stricter].second, 0.8185122569653946);
    EXPECT_EQ (LTE::loopThresholds[(size_t) LTE::ThresholdLevel::Looser].second, 0.8004500873488557);
}

TEST (LteCandidates, BarsOfOnePointTwoToFourPointEightSeconds)
{
    // 1.19 s is too short for even one bar of 1.2 s, while 26460 samples at 22050 Hz are exactly
    // 1.2 s and allow one. Keys are tatum counts for the whole loop, values the bar counts that
    // can produce them.
    EXPECT_TRUE (LTE::tatumCandidates (1.19).empty());
    EXPECT_EQ (LTE::tatumCandidates (26460.0 / 22050.0),
               (Candidates { { 1, { 1 } }, { 2, { 1 } }, { 4, { 1 } }, { 8, { 1 } }, { 12, { 1 } } }))
        << "16 tatums in 1.2 s would be 800 a minute";

    // 2 bars x 24 tatums is refused: exactly 720 a minute.
    EXPECT_EQ (LTE::tatumCandidates (4.0),
               (Candidates { { 1, { 1 } }, { 2, { 1, 2 } }, { 3, { 3 } }, { 4, { 1, 2 } }, { 6, { 3 } }, { 8, { 1, 2 } },
                             { 12, { 1, 3 } }, { 16, { 1, 2 } }, { 24, { 1, 2, 3 } }, { 32, { 2 } }, { 36, { 3 } } }));
}

TEST (LteKurtosis, OneBurstStandsOutOfAnEvenSpread)
{
    const auto withShare = [] (float share)
    {
        // The values sum to 1: the burst holds share and the other 399 split the rest. The
        // kurtosis comes out near 1.8 / (1 - share), so 36 for 0.95 and 18 for 0.90, on either
        // side of the limit of 20.
        std::vector<float> odf (400, (1.0f - share) / 399.0f);
        // Index 123 is not the middle; the expected numbers hold only if the curve is centred on
        // its burst first.
        odf[123] = share;
        return LTE::centreOdf (odf);
    };
    // An even spread has the kurtosis of a uniform distribution, 9 / 5.
    EXPECT_NEAR (LTE::centreOdf (std::vector<float> (400, 0.3f)), 1.8, 0.01);
    EXPECT_NEAR (withShare (0.95f), 35.9, 0.1);
    EXPECT_NEAR (withShare (0.90f), 18.0, 0.1);

    std::vector<float> single (400, 0.0f);
    // With all the weight at one position the variance is 0 and the kurtosis becomes 0 / 0.
    single[7] = 2.0f;
    EXPECT_TRUE (std::isnan (LTE::centreOdf (single))) << "m2 = 0: not above 20";
}

TEST (LteTatumFit, PeaksOnTheGridFitWithNoError)
{
    std::vector<float> odf (400, 0.0f);
    std::vector<int> peaks;
    for (int k = 0; k < 16; ++k)
    {
        // Sixteen peaks lie 25 values apart, from 10 to 385. A 16-tatum grid steps 25 values and a
        // 32-tatum grid 12.5, so both pass through each peak.
        odf[(size_t) (10 + 25 * k)] = 1.0f;
        peaks.push_back (10 + 25 * k);
    }
    for (auto tatums : { 16, 32 })
    {
        const auto fit = LTE::fitTatumGrid (odf, peaks, tatums);
        EXPECT_EQ (fit.lag, 10) << tatums;
        EXPECT_EQ (fit.error, 0.0) << tatums;
        EXPECT_EQ (fit.tatumCount, tatums);
    }
    // Eight tatums step 50 values, so half of the peaks can lie on the grid while the others are
    // 25 values away.
    EXPECT_EQ (LTE::fitTatumGrid (odf, peaks, 8).error, 0.5) << "every other peak midway";
}

TEST (LteTatumFit, AnAllZeroOdfEndsItsLagSearchAtTheEnd)
{
    // No value above 0 ends the search early, so the lag reaches the last index, 399. Without
    // peaks there is nothing to average and the error is NaN, for which every ordered comparison
    // is false.
    const auto fit = LTE::fitTatumGrid (std::vector<float> (400, 0.0f), {}, 16);
    EXPECT_EQ (fit.lag, 399);
    EXPECT_TRUE (std::isnan (fit.error));
}

TEST (LoopTempoEstimator, ExactTiesGoToTheFewestTatums)
{
    // Sixteen clicks in 4 s, one every 25 ODF values: every peak lies on the 16- and the 32-tatum grid. 16
    // wins, and of its bar counts 1 and 2 (60 and 120 BPM) the one farther from 120 gives the tempo.
    const auto reader = clicks (test::evenlySpaced (16, 4.0), 24000.0, 4.0);
    LTE::LteAnalysisDetails details;
    const auto bpm = estimate (reader, details);
    ASSERT_TRUE (bpm.has_value());
    EXPECT_DOUBLE_EQ (*bpm, 60.0);
    EXPECT_EQ (details.fit.tatumCount, 16);
    EXPECT_EQ (details.fit.error, 0.0);
    EXPECT_EQ (details.score, 1.0);
    EXPECT_FALSE (details.isSingleEvent);
    EXPECT_EQ (details.odfPeaks.size(), 16u);
    EXPECT_EQ (details.odfFrameRate, 100.0);
    EXPECT_EQ (details.durationSeconds, 4.0);
}

TEST (LoopTempoEstimator, ALoopAtFortyFourKilohertzIsAnalysedDecimated)
{
    const auto reader = clicks (test::evenlySpaced (8, 4.0), 44100.0, 4.0);
    LTE::LteAnalysisDetails details;
    std::vector<double> progress;
    // The callback runs once per ODF value, 400 times for 4 s, and must end at exactly 1.0. The
    // limit of 600 s is far above the loop's length.
    const auto bpm = LTE::estimateLoopTempo (reader, LTE::ThresholdLevel::Stricter,
                                             [&progress] (double p) { progress.push_back (p); }, &details, 600);
    ASSERT_TRUE (bpm.has_value());
    // Eight clicks in 4 s fit 8 tatums, which allow 1 or 2 bars, so 60 or 120 BPM; 60 is the one
    // farther from 120.
    EXPECT_DOUBLE_EQ (*bpm, 60.0);
    EXPECT_EQ (details.odf.size(), 400u);
    EXPECT_EQ (details.odfFrameRate, 100.0);
    ASSERT_EQ (progress.size(), 400u);
    EXPECT_GT (progress.front(), 0.0);
    EXPECT_EQ (progress.back(), 1.0);
}

TEST (LoopTempoEstimator, OneHitInSilenceIsALoopOfOneBar)
{
    // The ODF of a lone hit in digital silence has no tails, so its kurtosis is low: not a single event.
    LTE::LteAnalysisDetails details;
    // One bar of four beats in 4 s gives 60 BPM.
    EXPECT_EQ (estimate (clicks ({ 1.0 }, 22050.0, 4.0), details), 60.0);
    EXPECT_FALSE (details.isSingleEvent);
    EXPECT_EQ (details.fit.tatumCount, 1);
}

TEST (LoopTempoEstimator, IrregularHitsAreNotALoop)
{
    const auto reader = clicks ({ 0.13, 0.61, 1.37, 1.52, 2.71, 3.02, 3.33 }, 22050.0, 4.0);
    LTE::LteAnalysisDetails details;
    EXPECT_FALSE (estimate (reader, details).has_value());
    EXPECT_GT (details.bpm, 0.0) << "the best fit's tempo is kept";
    // This is the looser level's threshold: a score below it withholds the tempo from the return
    // value, though the details still hold it.
    EXPECT_LT (details.score, 0.8004500873488557);
    EXPECT_GT (details.fit.tatumCount, 0);
}

TEST (LoopTempoEstimator, RefusalsBeforeAnyFitLeaveTheFitAtZero)
{
    // Each case is refused after the ODF exists but before a grid is fitted, which is why the ODF
    // size is set while the fit, tempo and score stay 0. Even 500 samples at 22050 Hz, about 23
    // ms, give 2 values.
    struct Case
    {
        const char* name;
        test::RecordingLteReader reader;
        bool singleEvent;
        size_t odfSize;
    };
    const Case cases[] = {
        { "single event", test::RecordingLteReader::of (test::oneLoudHitAmongFaintTicks (22050.0), 22050.0), true, 400 },
        { "under 1.2 s", clicks (test::evenlySpaced (4, 1.0), 22050.0, 1.0), false, 100 },
        { "silence", test::RecordingLteReader (std::vector<float> (22050 * 10, 0.0f), 22050.0), false, 1000 },
        { "shorter than a frame", test::RecordingLteReader (std::vector<float> (500, 0.25f), 22050.0), false, 2 },
    };
    for (const auto& c : cases)
    {
        LTE::LteAnalysisDetails details;
        EXPECT_FALSE (estimate (c.reader, details).has_value()) << c.name;
        EXPECT_EQ (details.isSingleEvent, c.singleEvent) << c.name;
        EXPECT_EQ (details.odf.size(), c.odfSize) << c.name;
        EXPECT_EQ (details.fit.tatumCount, 0) << c.name;
        EXPECT_EQ (details.bpm, 0.0) << c.name;
        EXPECT_EQ (details.score, 0.0) << c.name;
    }
}

TEST (LoopTempoEstimator, EntryRefusalsLeaveTheDetailsUntouched)
{
    LTE::LteAnalysisDetails details;
    // 7.0 here and -1.0 further down are marker values that survive only if the refusal comes
    // before the details are written. The empty list of reads shows that no audio was fetched
    // either.
    details.bpm = 7.0;
    const test::RecordingLteReader noRate (std::vector<float> (1000, 0.1f), 0.0);
    EXPECT_FALSE (estimate (noRate, details).has_value());
    EXPECT_EQ (details.bpm, 7.0);
    EXPECT_TRUE (noRate.reads.empty());

    // Five seconds at the limit are analysed; one sample more is refused.
    const test::RecordingLteReader atLimit (std::vector<float> (5 * 8000, 0.0f), 8000.0);
    estimate (atLimit, details, 5);
    EXPECT_EQ (details.durationSeconds, 5.0);

    details.durationSeconds = -1.0;
    const test::RecordingLteReader overLimit (std::vector<float> (5 * 8000 + 1, 0.0f), 8000.0);
    EXPECT_FALSE (estimate (overLimit, details, 5).has_value());
    EXPECT_EQ (details.durationSeconds, -1.0);
    EXPECT_TRUE (overLimit.reads.empty());

    EXPECT_TRUE (LTE::estimateLoopTempo (clicks (test::evenlySpaced (8, 4.0), 22050.0, 4.0), LTE::ThresholdLevel::Looser, {},
                                         nullptr, std::nullopt)
                     .has_value())
        << "details are optional";
}

TEST (LoopTempoEstimator, ConcurrentEstimationsAgreeWithOneAlone)
{
    const auto reader = clicks (test::evenlySpaced (16, 4.0), 24000.0, 4.0);
    LTE::LteAnalysisDetails alone;
    const auto expected = estimate (reader, alone);

    std::vector<std::thread> threads;
    // Both vectors get their full size before a thread starts and are not resized, so each thread
    // writes its own element without a lock.
    std::vector<LTE::LteAnalysisDetails> found (4);
    std::vector<std::optional<double>> tempos (4);
    // t is captured by value because the loop variable moves on while the threads run.
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back ([t, &found, &tempos]
                              {
                                  // With a reader of its own, a thread shares nothing with the
                                  // others except what the estimator itself might share.
                                  const auto own = clicks (test::evenlySpaced (16, 4.0), 24000.0, 4.0);
                                  tempos[t] = estimate (own, found[t]);
                              });
    for (auto& thread : threads)
        thread.join();
    for (size_t t = 0; t < 4; ++t)
    {
        EXPECT_EQ (tempos[t], expected);
        // Comparing the whole ODF would expose shared scratch memory that alters single values
        // without moving the tempo.
        EXPECT_EQ (found[t].odf, alone.odf);
    }
}

} // namespace tx5
