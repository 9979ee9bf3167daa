#include "pages/preview/PreviewBatch.h"

#include "analysis/tempo/TempoCache.h"
#include "core/DetachedJobs.h"
#include "core/EventBus.h"
#include "pages/preview/PreviewWorkflow.h"
#include "pages/preview/WavePreviewPage.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{
constexpr double rate = 44100.0;

// A second and a half of clicks: too short for every detector, so the service answers with its default result.
juce::File writeLoopWithoutATempo (const juce::File& folder)
{
    const auto file = folder.getChildFile ("no_tempo.wav");
    EXPECT_TRUE (test::writeAudioFile (file, test::makeClickTrack (120.0, rate, 1.5, 2), rate));
    return file;
}

juce::File writeEmptyWav (const juce::File& folder)
{
    const auto file = folder.getChildFile ("empty.wav");
    EXPECT_TRUE (test::writeAudioFile (file, test::makeSilence (2, 0), rate));
    return file;
}

const juce::String checkMark = juce::String::charToString ((juce::juce_wchar) 0x2713);

// A loop no detector finds a tempo in is a finished detection without a tempo, with no grid laid at the default
// 120; a file of no audio at all fails as an unreadable one does.
TEST (PreviewBatchFailedDetection, ALoopWithoutATempoHasNoGridAndAnEmptyFileFails)
{
    TempoCache::getCacheFolder().deleteRecursively();
    const auto folder = test::makeTempFolder ("batchFailures");
    EventBus bus;

    const auto noTempo = PreviewBatch::processBatchFile (writeLoopWithoutATempo (folder), &bus);
    ASSERT_TRUE (noTempo.ok) << noTempo.error;
    EXPECT_TRUE (noTempo.tempoComplete);
    EXPECT_EQ (noTempo.beatGrid.bpmResult.bpm, 0.0f);
    EXPECT_TRUE (noTempo.beatGrid.beats.empty());
    EXPECT_EQ (noTempo.tempos.tempo1Bpm, 0.0f);
    EXPECT_EQ (noTempo.tempos.tempo2Bpm, 0.0f);
    EXPECT_EQ (noTempo.tempos.tempo3Bpm, 0.0f);

    const auto empty = PreviewBatch::processBatchFile (writeEmptyWav (folder), &bus);
    EXPECT_FALSE (empty.ok);
    EXPECT_EQ (empty.error, "Failed to read audio file");
}

class PreviewBatchFailuresPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TempoCache::getCacheFolder().deleteRecursively();
        folder_ = test::makeTempFolder ("batchFailuresPage");
        page_ = std::make_unique<WavePreviewPage> (test::locatorServicesWith (bus_));
        page_->setSize (1100, 750);
        test::pumpMessages (20);
    }

    void TearDown() override
    {
        page_.reset();
        waitForDetachedJobs (5000);
        test::pumpMessages (20);
    }

    bool allAnalysed()
    {
        return test::pumpUntil ([this]
        {
            for (const auto& r : page_->getBatch().copyRecords())
                if (r.processingStatus < BatchFileState::complete)
                    return false;
            return page_->getBatch().runningWorkers() == 0;
        }, 30000);
    }

    juce::String chips() const
    {
        return previewWorkflow::analysisChips (page_->tempoReady_, page_->detectedBpm_, page_->spectralColorsReady_,
                                               ! page_->spectralColoursFailed_, 0);
    }

    juce::File folder_;
    EventBus bus_;
    std::unique_ptr<WavePreviewPage> page_;
};

// The shown file of a batch whose detection found no tempo reads as a single load's failed detection does.
TEST_F (PreviewBatchFailuresPage, AShownLoopWithoutATempoShowsAFailedDetection)
{
    page_->loadMultipleFiles ({ writeLoopWithoutATempo (folder_), writeEmptyWav (folder_) });
    ASSERT_TRUE (allAnalysed());
    test::pumpMessages (20);
    auto& page = *page_;
    EXPECT_EQ (page.getBatch().copyRecord (1).processingStatus, BatchFileState::failed);
    EXPECT_EQ (page.getBatchInfoLabel().getText(), "2 files (1/2 ready) [1 errors]");

    EXPECT_TRUE (page.tempoReady_);
    EXPECT_EQ (page.getBpmEditor().getText(), "--");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (page.getTempoLabel (i).getText(), "Tempo " + juce::String (i + 1) + ": --");
    EXPECT_EQ (page.currentBeatGrid_.bpmResult.bpm, 0.0f);
    EXPECT_TRUE (page.currentBeatGrid_.beats.empty()) << "no grid is laid at the default tempo";
    EXPECT_EQ (chips(), "-- BPM   " + checkMark + " Colors ready");
}

// The shown file's worker fails (a loop past ten minutes, which it does not decode): nothing more comes for it,
// so its chips show the failure instead of waiting.
TEST_F (PreviewBatchFailuresPage, AShownFileWhoseAnalysisFailsEndsItsChipsWait)
{
    const auto longLoop = folder_.getChildFile ("eleven_minutes.wav");
    ASSERT_TRUE (test::writeSparseWav (longLoop, 1, 8000, (juce::int64) 8000 * 660));
    page_->loadMultipleFiles ({ longLoop });
    ASSERT_TRUE (allAnalysed());
    ASSERT_TRUE (test::pumpUntil ([this] { return page_->tempoReady_ && page_->spectralColorsReady_; }, 10000)) << chips();
    EXPECT_EQ (page_->getBatch().copyRecord (0).processingStatus, BatchFileState::failed);
    EXPECT_EQ (page_->getBpmEditor().getText(), "--");
    EXPECT_EQ (chips(), "-- BPM   -- Colors");
}

} // namespace
} // namespace tx5
