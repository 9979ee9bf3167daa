/*
 * Runs the loop tempo analysis on generated audio and checks both the returned result and the log
 * text. The segment table pins how overlong audio is cut; the other tests pass whole buffers
 * through runLteAnalysis. A LogCapture has to exist before the call whose lines it is asked about,
 * so each test that reads the log creates it first. The cases cover a long clip, a clear loop,
 * refused clips, stereo input and invalid input.
 */
#include "analysis/tempo/LteAnalysis.h"

#include "LteTestReader.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace tx5
{

struct SegmentCase
{
    std::int64_t numSamples;
    double rate;
    std::int64_t start, length;
};

class LteAnalysisSegment : public ::testing::TestWithParam<SegmentCase>
{
};

// The limit of 600 s is 26460000 samples at 44100 Hz. The excess is halved to find the start:
// 39690000 - 26460000 = 13230000, so the cut begins at 6615000. Halving rounds down: one sample
// too many still starts at 0, and 60001 too many at 200 Hz start at 30000.
TEST_P (LteAnalysisSegment, CutsToTheMiddleSixHundredSeconds)
{
    const auto& c = GetParam();
    const auto segment = lteAnalysisSegment (c.numSamples, c.rate);
    EXPECT_EQ (segment.start, c.start);
    EXPECT_EQ (segment.length, c.length);
}

INSTANTIATE_TEST_SUITE_P (Lengths, LteAnalysisSegment,
                          ::testing::Values (SegmentCase { 26460000, 44100.0, 0, 26460000 },
                                             SegmentCase { 26460001, 44100.0, 0, 26460000 },
                                             SegmentCase { 39690000, 44100.0, 6615000, 26460000 },
                                             SegmentCase { 441000, 44100.0, 0, 441000 },
                                             SegmentCase { 180001, 200.0, 30000, 120000 }));

// The ODF size proves that only the segment was analysed: 600 s at 100 values per second is 60000,
// where the full 900 s would give 90000.
TEST (LteAnalysis, LongAudioIsAnalysedOnItsMiddleSegment)
{
    // 900 s at a low rate, so the estimator has little to do.
    const auto audio = test::makeClickTrack (60.0, 200.0, 900.0, 2, 0.0, 1);
    test::LogCapture log;
    const auto result = runLteAnalysis (audio, 200.0, {});
    EXPECT_TRUE (log.contains ("[LTE] Audio very long (900.0s > 10min limit), extracting 600s segment from middle"));
    EXPECT_TRUE (log.contains ("[LTE] Extracted segment: start=30000 samples, length=120000 samples"));
    EXPECT_TRUE (log.contains ("[LTE] Analysis duration: 600.00s"));
    EXPECT_TRUE (log.contains ("[LTE] Samples: 120000"));
    EXPECT_FALSE (result.tooLong);
    EXPECT_EQ (result.odf.size(), 60000u);
}

TEST (LteAnalysis, ALoopIsReportedWithItsOnsetFunction)
{
    // Eight clicks over 4 s are 0.5 s apart, and the last gap ends exactly at the clip's end, so
    // the clip repeats evenly. The expected 60 BPM makes four beats of it, with two clicks to a
    // beat.
    const auto audio = test::makeClicks (test::evenlySpaced (8, 4.0), 44100.0, 4.0, 1, 0.9f, 32);
    std::vector<double> progress;
    test::LogCapture log;
    const auto result = runLteAnalysis (audio, 44100.0, [&progress] (double p) { progress.push_back (p); });
    EXPECT_TRUE (result.isLoop);
    EXPECT_EQ (result.bpm, 60.0f);
    EXPECT_GT (result.score, 0.8004500873488557f);
    EXPECT_EQ (result.odf.size(), 400u);
    EXPECT_EQ (result.odfFrameRate, 100.0);
    EXPECT_EQ (result.odfPeaks.size(), 8u);
    ASSERT_FALSE (progress.empty());
    EXPECT_EQ (progress.back(), 1.0);

    EXPECT_TRUE (log.contains ("[LTE] === REAL LTE LIBRARY ACTIVE (WITH_LTE=1) ==="));
    // juce::String formats the rate here as well, so the expected text follows however JUCE prints
    // a double.
    EXPECT_TRUE (log.contains ("[LTE] Sample rate: " + juce::String (44100.0) + " Hz"));
    EXPECT_TRUE (log.contains ("[LTE] Samples: 176400"));
    EXPECT_TRUE (log.contains ("[LTE] Loop detected!"));
    EXPECT_TRUE (log.contains ("   BPM: 60.00"));
    EXPECT_TRUE (log.contains ("   Is Single Event: No"));
    EXPECT_TRUE (log.contains ("[LTE] ODF data captured: 400 frames at 100.0 fps, 8 peaks"));
    EXPECT_TRUE (log.contains ("[LTE] === LOOP TEMPO ESTIMATION COMPLETE ==="));
    EXPECT_FALSE (log.contains ("Audio very long"));
}

// A refused clip still returns its onset function, unlike invalid input, whose ODF is empty. Tempo
// and score stay at zero and are logged as such.
TEST (LteAnalysis, RefusalsBeforeAFitAreLoggedAsNotALoopWithZeros)
{
    for (const auto& audio : { test::oneLoudHitAmongFaintTicks (22050.0), test::makeClickTrack (240.0, 22050.0, 1.0) })
    {
        test::LogCapture log;
        const auto result = runLteAnalysis (audio, 22050.0, {});
        EXPECT_FALSE (result.isLoop);
        EXPECT_EQ (result.bpm, 0.0f);
        EXPECT_EQ (result.score, 0.0f);
        EXPECT_FALSE (result.odf.empty());
        EXPECT_TRUE (log.contains ("[LTE] Not classified as a loop"));
        EXPECT_TRUE (log.contains ("   Estimated BPM: 0.00"));
        EXPECT_TRUE (log.contains ("   Score: 0.000 (below threshold)"));
    }
}

// The same clicks go into one channel at a time with the other silent, so a mixdown of both
// channels would fail the first expectation.
TEST (LteAnalysis, OnlyTheFirstChannelIsHeard)
{
    const auto loop = test::makeClicks (test::evenlySpaced (8, 4.0), 22050.0, 4.0, 1, 0.9f, 32);
    juce::AudioBuffer<float> rightOnly (2, loop.getNumSamples());
    rightOnly.clear();
    rightOnly.copyFrom (1, 0, loop, 0, 0, loop.getNumSamples());
    EXPECT_FALSE (runLteAnalysis (rightOnly, 22050.0, {}).isLoop);

    juce::AudioBuffer<float> leftOnly (2, loop.getNumSamples());
    leftOnly.clear();
    leftOnly.copyFrom (0, 0, loop, 0, 0, loop.getNumSamples());
    EXPECT_TRUE (runLteAnalysis (leftOnly, 22050.0, {}).isLoop);
}

TEST (LteAnalysis, InvalidInputGivesTheDefaultWithoutEstimating)
{
    const juce::AudioBuffer<float> empty (1, 0);
    const auto someAudio = test::makeSilence (1, 1000);
    // Each pair breaks one condition only: no samples at a good rate, then good samples at a rate
    // of 0.
    for (const auto& [buffer, rate] : { std::pair { &empty, 44100.0 }, std::pair { &someAudio, 0.0 } })
    {
        test::LogCapture log;
        const auto result = runLteAnalysis (*buffer, rate, {});
        EXPECT_FALSE (result.isLoop);
        EXPECT_EQ (result.bpm, 0.0f);
        EXPECT_TRUE (result.odf.empty());
        EXPECT_TRUE (log.contains ("[LTE] Invalid buffer or sample rate"));
        EXPECT_FALSE (log.contains ("STARTING LOOP TEMPO ESTIMATION"));
    }
}

} // namespace tx5
