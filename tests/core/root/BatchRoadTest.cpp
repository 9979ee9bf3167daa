/*
 * Takes batches of audio files from the drop on the home page to the page where they should end,
 * through the same buttons and selectors a user has. The work behind the pages runs in the
 * background, so each step waits with pumpUntil for a visible state before the next one acts on
 * it. One test follows three drum loops to the sample browser, the other two full songs through
 * separation to the preview page.
 */
#include "RootWorkflowTestSupport.h"

#include <set>

namespace tx5
{
namespace
{

using test::pumpMessages;
using test::pumpUntil;

/** Batches dropped on the home page, through the real pages and services; the contract separation model
    stands in for the real one. */
class BatchRoad : public test::RootWorkflowFixture
{
protected:
    bool scriptedSeparation() const override { return false; }

    void SetUp() override
    {
        // Installed before the base SetUp, so the model is already in place for everything that is
        // set up there.
        ASSERT_TRUE (test::installContractSeparationModel());
        RootWorkflowFixture::SetUp();
        shots_ = test::screenshotFolder ("batch_shots");
    }

    void shoot (juce::Component& component, const juce::String& name)
    {
        EXPECT_TRUE (test::saveSnapshot (component, shots_.getChildFile ("batch_" + name + ".png"))) << name;
    }

    // The name matters as well as the tempo: the browser later groups the slices by the song name
    // taken from it.
    juce::File writeLoop (const juce::String& name, double bpm)
    {
        const auto file = folder_.getChildFile (name);
        EXPECT_TRUE (test::writeAudioFile (file, test::makeDrumLoop (bpm, 8.0), 44100.0));
        return file;
    }

    // True once every record has reached at least the complete state, which relies on the order of
    // the BatchFileState values, and no worker is still running. The records are copied afresh at
    // each poll. After 30 seconds it gives up and returns false.
    static bool allAnalysed (WavePreviewPage& preview)
    {
        return pumpUntil ([&]
        {
            for (const auto& r : preview.getBatch().copyRecords())
                if (r.processingStatus < BatchFileState::complete)
                    return false;
            return preview.getBatch().runningWorkers() == 0; // and their updates ran
        }, 30000);
    }

    juce::File shots_;
};

TEST_F (BatchRoad, ThreeLoopsInDrumStemModeEndInTheBrowserBySong)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    test::AlertRecorder alerts;
    auto root = makeRoot();
    // The recorder is itself a look-and-feel. As the default one it notes the titles and messages
    // of the alerts, which the test reads below.
    juce::LookAndFeel::setDefaultLookAndFeel (&alerts);
    homeOf (*root).selectProcessMode (InitialPage::drumStem);
    const auto a = writeLoop ("Alpha.wav", 120.0), b = writeLoop ("Beta.wav", 100.0), c = writeLoop ("Gamma.wav", 90.0);

    root->filesDropped ({ a.getFullPathName(), b.getFullPathName(), c.getFullPathName() }, 200, 200);
    ASSERT_EQ (root->getCurrentPage(), (int) RootComponent::previewPage);
    auto& preview = previewOf (*root);
    ASSERT_TRUE (preview.isBatchMode());
    ASSERT_TRUE (pumpUntil ([&] { return preview.isFileLoaded(); }, 5000));
    if (auto* overlay = preview.getTooltipOverlay())
        overlay->hideTooltip();

    ASSERT_TRUE (click (preview.getSelectAllOnAllButton(), [&] { return preview.currentStep_ == WavePreviewPage::stepTempo; }));
    preview.getTooltipOverlay()->hideTooltip();
    ASSERT_TRUE (allAnalysed (preview));
    EXPECT_EQ (preview.getBatchInfoLabel().getText(), "3 files");
    shoot (*root, "1_preview_page");

    // Each file to PROCESS through the selector; Continue before the others are there is turned away.
    for (int i = 0; i < 3; ++i)
    {
        // Item ids start at 1, as JUCE keeps 0 for no selection. The synchronous notification has
        // the page switch files before the next line reads the index.
        preview.getBatchFileSelector().setSelectedId (i + 1, juce::sendNotificationSync);
        ASSERT_EQ (preview.getCurrentBatchIndex(), i);
        ASSERT_EQ (preview.currentStep_, WavePreviewPage::stepTempo) << i;
        ASSERT_TRUE (pumpUntil ([&] { return preview.tempoReady_ && preview.getContinueButton().isEnabled(); }, 10000)) << i;
        ASSERT_TRUE (click (preview.getContinueButton(), [&] { return preview.currentStep_ == WavePreviewPage::stepProcess; })) << i;
        if (i == 0)
        {
            // Only the first of the three files has reached PROCESS here, so Continue must be
            // refused, and the message must say 1 of 3.
            ASSERT_TRUE (click (preview.getContinueButton(), [&] { return alerts.titles.contains ("Not All Files Ready"); }));
            EXPECT_EQ (alerts.messages[alerts.titles.indexOf ("Not All Files Ready")], PreviewBatch::notReadyMessage (1, 3));
            if (auto* box = test::findAlert ("Not All Files Ready"))
                shoot (*box, "2_not_all_files_ready");
            // The box is closed before the loop goes on to select the next file.
            test::dismissAlerts();
            EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::previewPage);
        }
    }

    // All three files are at PROCESS now, so the same button leaves the preview page.
    ASSERT_TRUE (click (preview.getContinueButton(), [&] { return root->getCurrentPage() != RootComponent::previewPage; }));
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::processingPage);
    auto& browser = browserOf (*root);
    // The page can show before its tiles are finished, so the wait also asks for at least one tile
    // and for the progressive build to be over.
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::browserPage && browser.getNumTiles() > 0
                                         && ! browser.isProgressiveBuildActive(); },
                            60000));
    EXPECT_FALSE (root->batchFinalActive_.load());
    // Many slices share a song, and the set reduces them to the distinct names. Each file name
    // must also start with its song's, as in "Alpha_".
    std::set<juce::String> songs;
    for (const auto& [file, song] : browser.getSongByFile())
    {
        songs.insert (song);
        EXPECT_TRUE (juce::File (file).getFileName().startsWith (song + "_")) << file;
    }
    EXPECT_EQ (songs, (std::set<juce::String> { "Alpha", "Beta", "Gamma" }));
    EXPECT_TRUE (root->getBatchCombinedFolder().getFileName().startsWith ("TX5_batch_"));
    shoot (*root, "3_browser_by_song");
    // Passing null returns JUCE to its own default look before the local recorder goes out of
    // scope.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST_F (BatchRoad, TwoSongsInFullSongModeReachTheBatchPage)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto root = makeRoot();
    homeOf (*root).selectProcessMode (InitialPage::fullSong);
    const auto first = writeLoop ("first song.wav", 120.0), second = writeLoop ("second song.wav", 100.0);

    root->filesDropped ({ first.getFullPathName(), second.getFullPathName() }, 200, 200);
    StemSelectionDialog* dialog = nullptr;
    // The dialog opens some time after the drop, so it is looked for on the desktop until it
    // appears.
    ASSERT_TRUE (pumpUntil ([&] { return (dialog = test::findOnDesktop<StemSelectionDialog>()) != nullptr; }, 3000));
    test::findButtonIn (*dialog, "OK")->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::processingPage; }, 3000));
    EXPECT_EQ (processingOf (*root).totalFiles, 2);
    // The flag is up while the songs are being separated and must be down again once the preview
    // page is reached.
    EXPECT_TRUE (root->batchSeparationActive_.load());

    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::previewPage; }, 60000));
    auto& preview = previewOf (*root);
    ASSERT_TRUE (preview.isBatchMode());
    EXPECT_EQ (preview.getBatchFileSelector().getNumItems(), 2);
    EXPECT_FALSE (root->batchSeparationActive_.load());
    ASSERT_TRUE (allAnalysed (preview));
    EXPECT_EQ (preview.getBatchInfoLabel().getText(), "2 files");
}

} // namespace
} // namespace tx5
