/*
 * Feeds synthetic click tracks of known spacing to IOITempoDetector::detect and checks the tempo,
 * confidence, onset list and dominant interval it returns. The two helpers fix the sample rate and
 * turn a spacing in seconds into audio, so a test states little more than its timing. Runs that
 * end without a tempo are told apart through LogCapture, since the reason stands in the log while
 * the result holds a tempo of 0 and at best an onset count.
 */
#include "analysis/tempo/IOITempoDetector.h"

#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{
    constexpr double rate = 44100.0;

    // Passes channel 0 alone with the shared rate; audio made for another rate would shift the
    // times and tempos.
    IOIResult detectOn (const juce::AudioBuffer<float>& audio)
    {
        return IOITempoDetector::detect (audio.getReadPointer (0), audio.getNumSamples(), rate);
    }

    // Clicks fall at firstSec, firstSec + intervalSec and so on while they stay below lengthSec:
    // 0.2, 0.01 and 2.0 give ten clicks, from 0.01 to 1.81 s.
    juce::AudioBuffer<float> clicksEvery (double intervalSec, double firstSec, double lengthSec)
    {
        std::vector<double> times;
        for (auto t = firstSec; t < lengthSec; t += intervalSec)
            times.push_back (t);
        return test::makeClicks (times, rate, lengthSec, 1, 0.9f, 64);
    }
} // namespace

TEST (IOITempoDetector, EightSecondClickTrackGivesExactTempoAndAllOnsets)
{
    const auto result = detectOn (test::makeClickTrack (120.0, rate, 8.0, 1, 0.1));
    EXPECT_NEAR (result.bpm, 120.0f, 0.0005f);
    EXPECT_EQ (result.onsetCount, 16);
    EXPECT_FLOAT_EQ (result.confidence, 1.0f);
    EXPECT_NEAR (result.dominantIntervalMs, 500.0, 0.01);
    ASSERT_EQ (result.onsetTimesSec.size(), 16u);
    EXPECT_NEAR (result.onsetTimesSec.front(), 0.1, 0.005);
    // An onset may be up to 5 ms off its click, yet the span must be exact, so the first and last
    // onset have to carry the same offset.
    EXPECT_NEAR (result.onsetTimesSec.back() - result.onsetTimesSec.front(), 7.5, 1e-9);
}

class IOIClickTempo : public ::testing::TestWithParam<double>
{
};

TEST_P (IOIClickTempo, MatchesTheClickTrack)
{
    const auto bpm = GetParam();
    const auto result = detectOn (test::makeClickTrack (bpm, rate, 12.0, 1, 0.05));
    EXPECT_NEAR (result.bpm, bpm, 0.05);
    EXPECT_GT (result.confidence, 0.9f);
}

// These tempi lie between 60 and 180 BPM, so no folding may lower the confidence.
INSTANTIATE_TEST_SUITE_P (Tempi, IOIClickTempo, ::testing::Values (90.0, 120.0, 140.0));

// One click spacing with the tempo and confidence expected after folding. In the cases below a
// single halving or doubling goes with 0.9, an untouched tempo with 1.0.
struct FoldCase
{
    double intervalSec;
    float bpm;
    float confidence;
};

class IOIFolding : public ::testing::TestWithParam<FoldCase>
{
};

TEST_P (IOIFolding, FoldsIntoRangeAndScalesTheConfidence)
{
    const auto& c = GetParam();
    const auto result = detectOn (clicksEvery (c.intervalSec, 0.05, 13.0));
    EXPECT_NEAR (result.bpm, c.bpm, 0.05f);
    EXPECT_NEAR (result.confidence, c.confidence, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P (
    Octaves, IOIFolding,
    ::testing::Values (FoldCase { 0.3, 100.0f, 0.9f },   // 200 BPM halved once
                       FoldCase { 1.5, 80.0f, 0.9f },    // 40 BPM doubled; 1500 ms intervals still count
                       FoldCase { 1.0 / 3.0, 180.0f, 1.0f }, // exactly 180 is not halved
                       FoldCase { 1.0, 60.0f, 1.0f }));  // exactly 60 is not doubled

TEST (IOITempoDetector, SixteenthsAreCountedInQuarterNotes)
{
    test::LogCapture log;
    // Clicks 150 ms apart sit on the lower bound of the accepted intervals. Four of them make 600
    // ms, or 60 / 0.6 = 100 BPM, where one interval taken as a beat would read 400 BPM.
    const auto result = detectOn (clicksEvery (0.15, 0.05, 10.0));
    EXPECT_TRUE (log.contains ("Using 4x interval for quarter notes: 600.00ms"));
    EXPECT_NEAR (result.bpm, 100.0f, 0.05f);
    EXPECT_FLOAT_EQ (result.confidence, 1.0f) << "the regression tempo needs no folding";
    EXPECT_EQ (result.onsetTimesSec.size(), (size_t) result.onsetCount) << "off-grid onsets are kept too";
}

TEST (IOITempoDetector, SecondTransientWithin150MsIsIgnored)
{
    std::vector<double> times;
    // The second click of a pair comes 100 ms after the first. Counting both would give 32 onsets
    // with gaps of 100 and 400 ms instead of 16 onsets 500 ms apart.
    for (int k = 0; k < 16; ++k)
    {
        times.push_back (0.1 + 0.5 * k);
        times.push_back (0.2 + 0.5 * k);
    }
    const auto result = detectOn (test::makeClicks (times, rate, 8.5, 1, 0.9f, 64));
    EXPECT_EQ (result.onsetCount, 16);
    EXPECT_NEAR (result.bpm, 120.0f, 0.01f);
}

TEST (IOITempoDetector, NeedsTwoSecondsOfAudio)
{
    const auto clicks = clicksEvery (0.2, 0.01, 2.0);
    {
        test::LogCapture log;
        // 88200 samples are exactly 2.0 s at 44.1 kHz: the limit itself is accepted, one sample
        // less is not.
        const auto exact = IOITempoDetector::detect (clicks.getReadPointer (0), 88200, rate);
        EXPECT_FALSE (log.contains ("Audio too short"));
        EXPECT_GE (exact.onsetCount, 8);
    }
    // The first capture has ended with its block, so this one holds just the lines of the shorter
    // run.
    test::LogCapture log;
    const auto shorter = IOITempoDetector::detect (clicks.getReadPointer (0), 88199, rate);
    EXPECT_TRUE (log.contains ("Audio too short for IOI detection"));
    EXPECT_EQ (shorter.bpm, 0.0f);
    EXPECT_EQ (shorter.onsetCount, 0);
}

TEST (IOITempoDetector, SilenceAndSparseClicksGiveNoTempo)
{
    test::LogCapture log;
    const auto silent = detectOn (test::makeSilence (1, 44100 * 4));
    EXPECT_TRUE (log.contains ("Not enough transients for reliable IOI"));
    EXPECT_EQ (silent.bpm, 0.0f);
    EXPECT_TRUE (silent.onsetTimesSec.empty());

    // Nine transients but only three intervals inside 150 to 1500 ms: the onset count stays set.
    const auto sparse = detectOn (test::makeClicks ({ 0.1, 0.6, 1.1, 1.6, 3.7, 5.8, 7.9, 10.0, 12.1 }, rate, 13.0, 1, 0.9f, 64));
    // The gaps are 500 ms three times and 2100 ms five times, and the long ones do not count.
    EXPECT_TRUE (log.contains ("Not enough valid intervals"));
    EXPECT_EQ (sparse.bpm, 0.0f);
    EXPECT_EQ (sparse.onsetCount, 9);
}

TEST (IOITempoDetector, EqualBinsFavourTheShorterInterval)
{
    // Alternating 400 and 600 ms: both bins hold the same count; 400 ms (150 BPM) wins.
    std::vector<double> times { 0.1 };
    // Twenty gaps, ten of each length, so the share that matches the winning bin is 10 / 20 = 0.5.
    for (int k = 0; k < 20; ++k)
        times.push_back (times.back() + (k % 2 == 0 ? 0.4 : 0.6));
    const auto result = detectOn (test::makeClicks (times, rate, times.back() + 0.5, 1, 0.9f, 64));
    EXPECT_NEAR (result.dominantIntervalMs, 400.0, 0.5);
    EXPECT_NEAR (result.bpm, 150.0f, 0.2f);
    EXPECT_NEAR (result.confidence, 0.5f, 1e-5f) << "half of the intervals match the dominant bin";
}

} // namespace tx5
