/*
 * Checks how the page cuts a locked selection into one-bar loops and lets those loops vote on the
 * second tempo candidate. The fixture writes the page's state directly instead of clicking through
 * the steps, and puts a stub in place of the tempo analysis, so the bar positions and votes can be
 * worked out by hand. detectLoops() cuts the ranges and sets the label at once; the vote then runs
 * as a detached job whose result arrives through the message loop. Tests therefore check ranges
 * straight after the call, but wait for the label before they check a vote.
 */
#include "pages/preview/WavePreviewPage.h"

#include "core/DetachedJobs.h"
#include "core/InstanceServices.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tx5
{

namespace
{
constexpr double loopsRate = 8000.0;

/** A page on a 10 s file with a locked selection of 1..9 s on a 120 BPM grid from 0.5 s (TEMPO step). */
class WavePreviewLoopsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file_ = test::makeTempFolder ("loops").getChildFile ("ten_seconds.wav");
        ASSERT_TRUE (test::writeAudioFile (file_, test::makeClickTrack (120.0, loopsRate, 10.0, 2), loopsRate));
        page_ = std::make_unique<WavePreviewPage> (InstanceServices::fromLocator());
        page_->setSize (1100, 750);
        // The stub alternates between the two values of tempos_ by call count, so three loops get
        // the first, the second and the first again. It reads members of the fixture, which must
        // outlive each running vote.
        page_->lteVoteAnalysis = [this] (const juce::AudioBuffer<float>& loop, double)
        {
            LteAnalysisResult r;
            r.bpm = tempos_[(size_t) (calls_++ % 2)];
            r.score = 0.8f;
            r.isLoop = loop.getNumSamples() > 0;
            return r;
        };
        page_->loadFile (file_);
        auto& page = *page_;
        page.selectionLocked_ = true;
        page.lockedSelectionStart_ = 1.0;
        page.lockedSelectionEnd_ = 9.0;
        page.currentStep_ = WavePreviewPage::stepTempo;
        // With bars of 2 s from 0.5 s, the first bar line inside the selection of 1..9 s is at 2.5
        // s.
        page.currentBeatGrid_.downbeatTime = 0.5;
        // Only the text changes here; the grid takes its tempo from this box when detectLoops()
        // runs.
        page.getBpmEditor().setText ("120.000", juce::dontSendNotification);
    }

    // The page goes first, then its jobs are waited for, since a running vote still uses the stub
    // and its counter. The pump delivers what the jobs posted before the next test starts.
    void TearDown() override
    {
        page_.reset();
        waitForDetachedJobs (5000);
        test::pumpMessages (20);
    }

    juce::Label& voteLabel() { return page_->getTempoLabel (1); }

    // Returns as soon as the label differs from the analysing text. It proves something only after
    // a detectLoops() that started a vote; with none started it is true at once.
    bool waitForVote()
    {
        return test::pumpUntil ([this] { return voteLabel().getText() != lteVoteAnalyzingText; }, 5000);
    }

    juce::File file_;
    std::unique_ptr<WavePreviewPage> page_;
    float tempos_[2] { 119.6f, 240.8f };
    // Atomic because the vote's job counts up while the test's thread may read.
    std::atomic<int> calls_ { 0 };
};
} // namespace

// The cuts are 2.5..4.5, 4.5..6.5 and 6.5..8.5 s; a fourth bar would end at 10.5 s, past the
// selection's 9 s. Bars are numbered from 0, so the third has startBar 2. The voted tempo is the
// mean (119.6 + 120.4 + 119.6) / 3 = 119.87, and it leaves the BPM box and the grid at 120.
TEST_F (WavePreviewLoopsTest, DetectLoopsCutsBarsAndTheVoteFillsOnlyTheSecondCandidate)
{
    auto& page = *page_;
    page.detectLoops();

    const auto& ranges = page.getLoopRanges();
    ASSERT_EQ (ranges.size(), 3u);
    EXPECT_DOUBLE_EQ (ranges[0].first, 2.5);
    EXPECT_DOUBLE_EQ (ranges[2].second, 8.5);
    ASSERT_EQ (page.currentBeatGrid_.detectedLoops.size(), 3u);
    EXPECT_DOUBLE_EQ (page.currentBeatGrid_.detectedLoops[2].startSec, 6.5);
    EXPECT_EQ (page.currentBeatGrid_.detectedLoops[2].startBar, 2);
    EXPECT_FLOAT_EQ (page.currentBeatGrid_.bpmResult.bpm, 120.0f); // synced from the BPM box
    EXPECT_EQ (voteLabel().getText(), lteVoteAnalyzingText);
    EXPECT_EQ (voteLabel().findColour (juce::Label::textColourId), juce::Colour (lteVoteAnalyzingArgb));

    ASSERT_TRUE (waitForVote());
    // 119.6, 240.8 (folds to 120.4), 119.6: three votes of three loops.
    EXPECT_EQ (voteLabel().getText(), "Tempo 2: 119.87 (3/3 loops, 100%)");
    EXPECT_EQ (voteLabel().findColour (juce::Label::textColourId), juce::Colour (0xff88FF88));
    EXPECT_NEAR (page.getTempoCandidates().tempo2Bpm, 119.87f, 0.01f);
    EXPECT_FLOAT_EQ (page.getTempoCandidates().tempo2Confidence, 1.0f);
    EXPECT_EQ (page.getBpmEditor().getText(), "120.000");
    EXPECT_FLOAT_EQ (page.currentBeatGrid_.bpmResult.bpm, 120.0f);

    // With the end at 7 s the bar of 6.5..8.5 s no longer fits, which leaves two loops.
    page.lockedSelectionEnd_ = 7.0;
    page.getTempoControls().detectLoopsButton.triggerClick(); // the hidden button, clicked by code
    ASSERT_TRUE (test::pumpUntil ([&] { return page.getLoopRanges().size() == 2u; }, 2000));
    ASSERT_TRUE (waitForVote());
}

TEST_F (WavePreviewLoopsTest, NoTempoFromAnyLoopShowsDashesAndAnUnreadableFileAnError)
{
    auto& page = *page_;
    tempos_[0] = tempos_[1] = 0.0f;
    test::LogCapture log;
    page.detectLoops();
    ASSERT_TRUE (waitForVote());
    EXPECT_EQ (voteLabel().getText(), "Tempo 2: --");
    EXPECT_EQ (voteLabel().findColour (juce::Label::textColourId), juce::Colour (lteVoteNoneArgb));
    EXPECT_FLOAT_EQ (page.getTempoCandidates().tempo2Bpm, 0.0f);
    EXPECT_TRUE (log.contains ("[LTE-Vote] No valid BPM votes from loops"));

    // The file is replaced after the load, so the error shows that a vote opens the file anew
    // rather than using audio the page already holds.
    ASSERT_TRUE (file_.replaceWithText ("not audio any more"));
    page.detectLoops();
    ASSERT_TRUE (waitForVote());
    EXPECT_EQ (voteLabel().getText(), lteVoteErrorText);
    EXPECT_TRUE (log.contains ("[LTE-Vote] ERROR: Could not create reader"));
}

TEST_F (WavePreviewLoopsTest, ThrowingAnalysisEndsInTheErrorLabel)
{
    page_->lteVoteAnalysis = [] (const juce::AudioBuffer<float>&, double) -> LteAnalysisResult
    { throw std::runtime_error ("analysis broke"); };
    page_->detectLoops();
    ASSERT_TRUE (waitForVote());
    EXPECT_EQ (voteLabel().getText(), lteVoteErrorText);
}

TEST_F (WavePreviewLoopsTest, OnlyTheLatestVoteOfTheCurrentLoadChangesTheLabel)
{
    auto& page = *page_;
    page.detectLoops();
    ASSERT_TRUE (waitForVote());
    const auto shown = voteLabel().getText();

    LteVoteResult other;
    other.votedBpm = 90.0f;
    other.votes = other.loopCount = 1;
    other.confidence = 1.0f;
    // Each call is out of date in one way only: the first has the current load but an old vote
    // number, the second the current vote number but an old load. Either mismatch must be enough
    // to drop a result.
    page.showLteVoteResult (page.getLoadId(), 0, other);     // an earlier vote
    page.showLteVoteResult (page.getLoadId() - 1, 1, other); // a vote of the previous file
    EXPECT_EQ (voteLabel().getText(), shown);

    // A page that goes while its vote runs drops the result.
    page.detectLoops();
    page_.reset();
    EXPECT_TRUE (waitForDetachedJobs (5000));
    test::pumpMessages (50);
}

TEST_F (WavePreviewLoopsTest, WithoutALoopOrAFileNoVoteStarts)
{
    auto& page = *page_;
    test::LogCapture log;

    page.selectionLocked_ = false;
    page.detectLoops();
    EXPECT_TRUE (log.contains ("[Preview] UX-4: Cannot detect loops - need BPM and locked selection"));
    EXPECT_TRUE (page.getLoopRanges().empty());

    page.selectionLocked_ = true;
    // The first bar line in the selection is 2.5 s, which is also its end, so no whole bar fits.
    page.lockedSelectionEnd_ = 2.5; // shorter than the bar after the anchor
    page.detectLoops();
    EXPECT_TRUE (page.getLoopRanges().empty());
    EXPECT_TRUE (log.contains ("[Preview] LTE-Vote skipped: No loops detected"));

    page.lockedSelectionEnd_ = 9.0;
    // Cutting needs only the grid and the selection, so the three ranges still appear without the
    // file. The vote needs the audio: the label keeps its text and the stub is not called.
    ASSERT_TRUE (file_.deleteFile());
    const auto before = voteLabel().getText();
    page.detectLoops();
    EXPECT_EQ (page.getLoopRanges().size(), 3u);
    EXPECT_EQ (voteLabel().getText(), before);
    EXPECT_EQ (calls_.load(), 0);
}

TEST_F (WavePreviewLoopsTest, GridAndTempoDragsRealignExistingLoops)
{
    auto& page = *page_;
    auto& overlay = *page.getBeatGridOverlay();
    overlay.onGridPositionChanged (3.0);
    EXPECT_TRUE (page.getLoopRanges().empty()); // no loops yet: none are made by a drag

    page.detectLoops();
    ASSERT_TRUE (waitForVote());
    // Bar lines run both ways from the anchor: 3.0 - 2 = 1.0 s is the selection's start, so the
    // bars begin at 1, 3, 5 and 7 s. The last ends at exactly 9 s and still counts.
    overlay.onGridPositionChanged (3.0);
    ASSERT_EQ (page.getLoopRanges().size(), 4u);
    EXPECT_DOUBLE_EQ (page.getLoopRanges().front().first, 1.0);
    EXPECT_EQ (page.currentBeatGrid_.detectedLoops.size(), 4u);

    overlay.onTempoChanged (60.0); // bars of 4 s from 3.0 - 4 = -1.0: the first at or after 1.0 is 3.0
    // The bar of 3..7 s fits; the next would end at 11 s, past the selection.
    ASSERT_EQ (page.getLoopRanges().size(), 1u);
    EXPECT_DOUBLE_EQ (page.getLoopRanges().front().first, 3.0);
    EXPECT_EQ (voteLabel().getText(), "Tempo 2: 119.87 (3/3 loops, 100%)"); // no new vote
}

} // namespace tx5
