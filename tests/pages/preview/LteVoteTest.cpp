/*
 * Checks how the tempos of several loops are put to a vote and how the outcome is worded and
 * coloured. runLteVote cuts the loops out of a buffer and hands them to an analysis callback; here
 * that callback is a fake which reads its answer from the audio itself. A wrong cut therefore
 * shows up as a wrong tempo.
 */
#include "pages/preview/LteVote.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
constexpr double voteRate = 1000.0;

/** A buffer of one-second loops whose first sample carries the tempo the fake analysis reports. */
struct VoteFixture
{
    juce::AudioBuffer<float> buffer;
    std::vector<std::pair<double, double>> loops;
    int calls = 0;

    explicit VoteFixture (const std::vector<float>& tempos)
        : buffer (2, (int) tempos.size() * (int) voteRate)
    {
        buffer.clear();
        for (size_t i = 0; i < tempos.size(); ++i)
        {
            // The tempo sits in the second channel at the loop's first sample, so it is read back
            // only if the cut keeps both channels and starts on the exact sample.
            buffer.setSample (1, (int) (i * voteRate), tempos[i]);
            loops.emplace_back ((double) i, (double) i + 1.0);
        }
    }

    LteVoteResult run()
    {
        return runLteVote (buffer, voteRate, loops, [this] (const juce::AudioBuffer<float>& loop, double rate)
        {
            ++calls;
            EXPECT_DOUBLE_EQ (rate, voteRate);
            LteAnalysisResult r;
            r.bpm = loop.getSample (1, 0);
            r.score = 0.5f;
            // Tempos above 100 count as classified loops, which lets a test tell that count from
            // the votes.
            r.isLoop = r.bpm > 100.0f;
            return r;
        });
    }
};
} // namespace

TEST (LteVote, FoldsHalfAndDoubleTemposIntoOneBin)
{
    // 59.9 doubles to 119.8 and 240.8 halves to 120.4; with 119.6 and 120.4 the mean is 480.2 / 4
    // = 120.05. Only three raw tempos are above 100, so three loops are classified.
    VoteFixture f ({ 119.6f, 120.4f, 59.9f, 240.8f });
    const auto r = f.run();
    EXPECT_NEAR (r.votedBpm, 120.05f, 1.0e-3f);
    EXPECT_EQ (r.votes, 4);
    EXPECT_FLOAT_EQ (r.confidence, 1.0f);
    EXPECT_EQ (r.loopCount, 4);
    EXPECT_EQ (r.loopsClassified, 3);
    EXPECT_FLOAT_EQ (r.averageScore, 0.5f);
    EXPECT_EQ (lteVoteLabelText (r), "Tempo 2: 120.05 (4/4 loops, 100%)");
    EXPECT_EQ (lteVoteLabelColour (r), juce::Colour (0xff88FF88));
}

TEST (LteVote, SixtyStaysOutOfTheHundredTwentyBin)
{
    // 60.2 is not doubled although 59.9 in the test above is, so the limit for doubling lies
    // between them. The label cuts 66.67% down to 66%.
    VoteFixture f ({ 119.6f, 120.4f, 60.2f });
    const auto r = f.run();
    EXPECT_EQ (r.votes, 2);
    EXPECT_NEAR (r.votedBpm, 120.0f, 1.0e-3f);
    EXPECT_NEAR (r.confidence, 2.0f / 3.0f, 1.0e-6f);
    EXPECT_EQ (lteVoteLabelText (r), "Tempo 2: 120.00 (2/3 loops, 66%)");
    EXPECT_EQ (lteVoteLabelColour (r), juce::Colour (0xffFFCC88));
}

TEST (LteVote, TiesGoToTheLowestTempo)
{
    VoteFixture f ({ 130.0f, 100.0f });
    const auto r = f.run();
    EXPECT_FLOAT_EQ (r.votedBpm, 100.0f);
    EXPECT_EQ (r.votes, 1);
    EXPECT_FLOAT_EQ (r.confidence, 0.5f);
    EXPECT_EQ (lteVoteLabelColour (r), juce::Colour (0xffFFCC88));
}

TEST (LteVote, ShortAndTempolessLoopsAreLeftOut)
{
    // Loop 2 holds a usable 110 but is skipped before the analysis, hence three calls for four
    // loops. Loops 1 and 3 vote, (140 + 141) / 2 = 140.5, and the confidence is 1 because it is
    // taken over the loops that gave a tempo, not over all four.
    VoteFixture f ({ 0.0f, 140.0f, 110.0f, 0.0f });
    f.loops[2] = { 2.0, 2.499 }; // under half a second
    f.loops[3] = { 3.5, 9.0 };   // runs past the end: the 0.5 s left are enough
    f.buffer.setSample (1, 3500, 141.0f);
    test::LogCapture capture;
    const auto r = f.run();
    EXPECT_EQ (f.calls, 3);
    EXPECT_TRUE (capture.contains ("Loop 0: No BPM detected"));
    EXPECT_TRUE (capture.contains ("Loop 2: Too short, skipping"));
    EXPECT_EQ (r.loopCount, 4);
    EXPECT_EQ (r.votes, 2);
    EXPECT_FLOAT_EQ (r.votedBpm, 140.5f);
    EXPECT_FLOAT_EQ (r.confidence, 1.0f);
    EXPECT_EQ (lteVoteLabelColour (LteVoteResult { 100.0f, 0.39f, 3, 0, 1, 0.1f }), juce::Colour (0xffFF8888));
}

TEST (LteVote, NothingToVoteOnGivesZerosAndDashes)
{
    VoteFixture none ({});
    test::LogCapture capture;
    const auto empty = none.run();
    EXPECT_TRUE (capture.contains ("[LTE-Vote] No loops to analyze"));
    EXPECT_EQ (empty.loopCount, 0);

    VoteFixture silent ({ 0.0f, 0.0f });
    const auto r = silent.run();
    EXPECT_TRUE (capture.contains ("[LTE-Vote] No valid BPM results from any loop"));
    EXPECT_EQ (r.loopCount, 2);
    EXPECT_EQ (r.votes, 0);
    EXPECT_FLOAT_EQ (r.votedBpm, 0.0f);
    EXPECT_EQ (lteVoteLabelText (r), "Tempo 2: --");
    EXPECT_EQ (lteVoteLabelColour (r), juce::Colour (0xff888888));
}

} // namespace tx5
