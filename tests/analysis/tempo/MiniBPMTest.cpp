/*
 * Checks MiniBPM on synthetic click tracks and its static helpers on plain numbers. An estimator
 * is given its rate and then its BPM range before estimateTempo is called; getCandidates
 * afterwards lists what that call found, strongest first. A tempo of 0 means that the input was
 * too short to give one.
 */
#include "analysis/tempo/MiniBPM.h"

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{
    // The length is passed apart from the buffer so that a test can offer only part of it. Each
    // call builds a new estimator, so nothing carries over between estimates.
    double estimate (const juce::AudioBuffer<float>& audio, int numSamples, double rate = 44100.0)
    {
        MiniBPM estimator ((float) rate);
        estimator.setBpmRange (50.0, 200.0);
        return estimator.estimateTempo (audio.getReadPointer (0), numSamples);
    }
} // namespace

struct ClickCase
{
    double clickBpm;
    double estimatedBpm;
};

class MiniBPMClicks : public ::testing::TestWithParam<ClickCase>
{
};

TEST_P (MiniBPMClicks, EstimatesTheClickTrack)
{
    const auto& c = GetParam();
    const auto audio = test::makeClickTrack (c.clickBpm, 44100.0, 24.0, 1, 0.05, 64);
    EXPECT_NEAR (estimate (audio, audio.getNumSamples()), c.estimatedBpm, 1.0);
}

// 90 BPM lands on 120: its bar multiples line up with the 120 BPM lag windows.
INSTANTIATE_TEST_SUITE_P (Tempi, MiniBPMClicks,
                          ::testing::Values (ClickCase { 100.0, 100.0 }, ClickCase { 120.0, 120.0 }, ClickCase { 140.0, 140.0 },
                                             ClickCase { 90.0, 120.0 }));

// The lag of 221 frames is one beat at 50 BPM: 1.2 s * 183.75 = 220.5, rounded up. The 3 s track
// has 132300 samples, so both lengths below lie inside it.
TEST (MiniBPM, NeedsEnoughBlocksForTheLongestLag)
{
    // 106081 samples make 440 blocks of 481 at a hop of 240: the autocorrelation halves to 220 frames, one
    // short of the 221 frames of 50 BPM at 183.75 frames per second.
    const auto audio = test::makeClickTrack (120.0, 44100.0, 3.0, 1, 0.05, 64);
    EXPECT_EQ (estimate (audio, 106081), 0.0);
    EXPECT_GT (estimate (audio, 106082), 0.0);
}

// The 400 samples are fewer than one block of 481, so there is nothing to correlate.
TEST (MiniBPM, ShortBufferHasNoCandidates)
{
    const auto audio = test::makeClickTrack (120.0, 44100.0, 0.01, 1, 0.0, 64);
    MiniBPM estimator (44100.0f);
    estimator.setBpmRange (50.0, 200.0);
    EXPECT_EQ (estimator.estimateTempo (audio.getReadPointer (0), 400), 0.0);
    EXPECT_TRUE (estimator.getCandidates().empty());
}

// Two tempi count as the same when they round to the same half BPM: 120.1 and 120.2 both round to
// 120.0, while 120.3 rounds to 120.5. The first value is kept as it came, not rounded.
TEST (MiniBPM, CandidatesAreDistinctInHalfBpmStepsStrongestFirst)
{
    std::vector<double> candidates;
    MiniBPM::addCandidate (candidates, 120.1);
    MiniBPM::addCandidate (candidates, 120.2);
    EXPECT_EQ (candidates, (std::vector<double> { 120.1 }));
    MiniBPM::addCandidate (candidates, 120.3);
    EXPECT_EQ (candidates, (std::vector<double> { 120.1, 120.3 }));

    const auto audio = test::makeClickTrack (120.0, 44100.0, 24.0, 1, 0.05, 64);
    MiniBPM estimator (44100.0f);
    estimator.setBpmRange (50.0, 200.0);
    const auto bpm = estimator.estimateTempo (audio.getReadPointer (0), audio.getNumSamples());
    const auto found = estimator.getCandidates();
    ASSERT_FALSE (found.empty());
    EXPECT_EQ (found.front(), bpm);
}

// The weight falls faster above 130 than below it: 80 BPM under still weighs 0.415, while 80 over
// weighs nothing. At 260 it must stay at 0 and not turn negative.
TEST (MiniBPM, TempoWeightsFavourOneThirty)
{
    EXPECT_DOUBLE_EQ (MiniBPM::tempoWeight (130.0), 1.0);
    EXPECT_NEAR (MiniBPM::tempoWeight (90.0), 0.889, 0.001);
    EXPECT_NEAR (MiniBPM::tempoWeight (50.0), 0.415, 0.001);
    EXPECT_NEAR (MiniBPM::tempoWeight (180.0), 0.676, 0.001);
    EXPECT_NEAR (MiniBPM::tempoWeight (200.0), 0.274, 0.001);
    EXPECT_EQ (MiniBPM::tempoWeight (210.0), 0.0);
    EXPECT_EQ (MiniBPM::tempoWeight (260.0), 0.0);
}

} // namespace tx5
