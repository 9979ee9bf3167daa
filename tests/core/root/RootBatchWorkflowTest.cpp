/*
 * Runs several songs through the root as one batch, in its two stages: separating the songs into
 * drum stems and slicing the previewed items. The slicing tests swap in an empty service registry
 * and publish each "processing.result" themselves, so they decide when a job ends and which folder
 * it delivers. The root then starts the next item, and after the last one it gathers the slices in
 * one combined folder for the browser. The separation tests use the fixture's script or publish
 * the final event directly. Two tests record the alert shown when a stage yields nothing.
 */
#include "RootWorkflowTestSupport.h"

#include "support/LogCapture.h"

namespace tx5
{
namespace
{

using test::pumpUntil;
using RootBatch = test::RootWorkflowFixture;

// Only names the exported file and never creates it. The tempo of 110 is there to be found again
// on the processing page, which shows that the item's beat grid was handed over.
WavePreviewPage::BatchExportItem makeItem (const juce::String& name, int mode, std::vector<double> points = {})
{
    WavePreviewPage::BatchExportItem item;
    item.name = name;
    item.exportedFile = juce::File ("/tmp/" + name + ".wav");
    item.mode = mode;
    item.slicePoints = std::move (points);
    item.beatGrid.bpmResult.bpm = 110.0f;
    return item;
}

// Names run from slice_000.wav upward. The text file is in every folder, even with a count of 0,
// so that the tests notice if something other than audio is copied.
juce::File writeSlices (const juce::String& name, int count)
{
    const auto folder = test::makeTempFolder (name);
    for (int i = 0; i < count; ++i)
        test::writeAudioFile (folder.getChildFile ("slice_" + juce::String (i).paddedLeft ('0', 3) + ".wav"),
                              test::makeSine (200.0, 22050.0, 0.02), 22050.0);
    folder.getChildFile ("notes.txt").replaceWithText ("not a slice");
    return folder;
}
} // namespace

// Covers the three kinds of item: mode 4 with slice points, mode 4 without, and mode 3. Each
// published result must end exactly one job, so the status text is awaited before the next is
// sent.
TEST_F (RootBatch, ItemsAreSlicedOneAtATimeAndTheBrowserGetsTheSlicesBySong)
{
    ServiceRegistry empty; // no coordinator: the results are published by hand
    ServiceLocator::initialise (&empty, &bus_);
    auto root = makeRoot();
    auto& processing = processingOf (*root);
    root->startBatchFinalProcessing ({ makeItem ("A", 4, { 0.5, 1.0 }), makeItem ("B", 4), makeItem ("C", 3) });
    EXPECT_TRUE (root->batchFinalActive_.load());
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::processingPage);
    EXPECT_EQ (processing.statusText, "Slicing A...");
    EXPECT_EQ (processing.processingMode, 4);
    EXPECT_EQ (processing.totalFiles, 3);
    EXPECT_EQ (processing.beatGrid.bpmResult.bpm, 110.0f);

    // The middle song delivers no slices, only its text file, and must not stop the batch.
    const juce::File outputs[] = { writeSlices ("outA", 12), writeSlices ("outB", 0), writeSlices ("outC", 8) };
    // Taken before publishing, so the measured time includes the whole gap.
    const auto published = juce::Time::getMillisecondCounterHiRes();
    bus_.publish ("processing.result", object ({ { "outputDir", outputs[0].getFullPathName() } }));
    ASSERT_TRUE (pumpUntil ([&] { return processing.statusText == "Slicing B..."; }, 2000));
    // The next job waits its gap; a JUCE timer may fire up to a tick early.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - published, RootComponent::batchJobGapMs * 3 / 4);
    // The page counts files from 1, so B, the second of three, is 2.
    EXPECT_EQ (processing.currentFileIndex, 2);
    EXPECT_EQ (processing.processingMode, 3); // mode 4 without points is sliced as mode 3

    bus_.publish ("processing.result", object ({ { "outputDir", outputs[1].getFullPathName() } }));
    ASSERT_TRUE (pumpUntil ([&] { return processing.statusText == "Slicing C..."; }, 2000));
    bus_.publish ("processing.result", object ({ { "outputDir", outputs[2].getFullPathName() } }));
    ASSERT_TRUE (pumpUntil ([&] { return ! root->batchFinalActive_.load(); }, 2000));

    const auto combined = root->getBatchCombinedFolder();
    EXPECT_TRUE (combined.getFileName().startsWith ("TX5_batch_"));
    // 12 + 0 + 8 slices; with the three text files copied as well it would be 23.
    EXPECT_EQ (combined.getNumberOfChildFiles (juce::File::findFiles), 20);
    // A copy is named after its song and then its original file. A's twelfth slice is number 011
    // and C's eighth is 007.
    EXPECT_TRUE (combined.getChildFile ("A_slice_011.wav").existsAsFile());
    EXPECT_TRUE (combined.getChildFile ("C_slice_007.wav").existsAsFile());
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::browserPage; }, 5000));
    const auto& songs = browserOf (*root).getSongByFile();
    EXPECT_EQ (songs.size(), 20u);
    // The map is keyed by the full path of the copy in the combined folder, not by that of the
    // original slice.
    EXPECT_EQ (songs.at (combined.getChildFile ("C_slice_000.wav").getFullPathName()), "C");
    EXPECT_TRUE (root->getBatchItems().empty());
    // The empty registry is a local of this test, so the locator is pointed back at the fixture's
    // before it goes.
    ServiceLocator::initialise (&registry_, &bus_);
}

// Both songs deliver slice_000.wav and slice_001.wav. Under one shared prefix these would clash
// and leave 3 files of 5, so the second song's slices and its entry in the browser's map carry
// "Loop_2".
TEST_F (RootBatch, SongsOfOneNameKeepTheirOwnSlices)
{
    ServiceRegistry empty;
    ServiceLocator::initialise (&empty, &bus_);
    auto root = makeRoot();
    root->startBatchFinalProcessing ({ makeItem ("Loop", 3), makeItem ("Loop", 3) });
    bus_.publish ("processing.result", object ({ { "outputDir", writeSlices ("first", 2).getFullPathName() } }));
    // The root's index counts from 0 and the page's from 1, so 1 and 2 both mean the second song.
    // Its result is published only once both have moved on.
    ASSERT_TRUE (pumpUntil ([&] { return root->getBatchIndex() == 1 && processingOf (*root).currentFileIndex == 2; }, 2000));
    bus_.publish ("processing.result", object ({ { "outputDir", writeSlices ("second", 3).getFullPathName() } }));
    ASSERT_TRUE (pumpUntil ([&] { return ! root->batchFinalActive_.load(); }, 2000));

    const auto combined = root->getBatchCombinedFolder();
    EXPECT_EQ (combined.getNumberOfChildFiles (juce::File::findFiles), 5);
    EXPECT_TRUE (combined.getChildFile ("Loop_slice_001.wav").existsAsFile());
    EXPECT_TRUE (combined.getChildFile ("Loop_2_slice_002.wav").existsAsFile());
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::browserPage; }, 5000));
    EXPECT_EQ (browserOf (*root).getSongByFile().at (combined.getChildFile ("Loop_2_slice_000.wav").getFullPathName()), "Loop_2");
    ServiceLocator::initialise (&registry_, &bus_);
}

TEST_F (RootBatch, NothingCopiedShowsBatchProcessingFailedAndGoesBackToThePreview)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    test::AlertRecorder alerts;
    ServiceRegistry empty;
    ServiceLocator::initialise (&empty, &bus_);
    auto root = makeRoot();
    // Message boxes are made by the default look-and-feel, so the recorder must be installed
    // before the batch can fail.
    juce::LookAndFeel::setDefaultLookAndFeel (&alerts);
    root->startBatchFinalProcessing ({ makeItem ("Gone", 3) });
    // An empty list must leave the running batch alone: its one item is still there afterwards.
    root->startBatchFinalProcessing ({});
    EXPECT_EQ (root->getBatchItems().size(), 1u);
    // The folder exists but holds nothing, so the job ends normally and the failure comes from the
    // empty total.
    const auto folder = test::makeTempFolder ("vanishing");
    bus_.publish ("processing.result", object ({ { "outputDir", folder.getFullPathName() } }));
    ASSERT_TRUE (pumpUntil ([&] { return alerts.titles.size() > 0; }, 2000));
    EXPECT_EQ (alerts.titles, juce::StringArray ("Batch Processing Failed"));
    EXPECT_EQ (alerts.messages[0], "No samples were generated from the files.");
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::previewPage);
    EXPECT_FALSE (root->batchFinalActive_.load());
    test::dismissAlerts();
    // The recorder is a local, so it must stop being the default before it is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    ServiceLocator::initialise (&registry_, &bus_);
}

TEST_F (RootBatch, DrumStemFilesOpenAsABatchOnThePreviewPage)
{
    auto root = makeRoot();
    homeOf (*root).selectProcessMode (InitialPage::drumStem);
    // Drum stems need no separation, so the preview opens within this call. The selector lists the
    // files by name without their extension.
    root->startBatchForFiles ({ writeSong ("one.wav"), writeSong ("two.wav"), writeSong ("three.wav") });
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::previewPage);
    auto& preview = previewOf (*root);
    EXPECT_TRUE (preview.isBatchMode());
    EXPECT_EQ (preview.getBatchFileSelector().getNumItems(), 3);
    EXPECT_EQ (preview.getBatchFileSelector().getItemText (1), "two");
    // The preview's workers go on after the page is shown. Waiting for them, and then for detached
    // jobs, keeps them from running on past the test.
    EXPECT_TRUE (pumpUntil ([&] { return preview.getBatch().runningWorkers() == 0; }, 5000));
    waitForDetachedJobs (5000);
}

TEST_F (RootBatch, FullSongBatchSeparatesEverySongThenOpensTheStems)
{
    auto root = makeRoot();
    homeOf (*root).selectProcessMode (InitialPage::fullSong);
    // Holds the scripted separation back, so that the processing page can be examined before the
    // batch finishes.
    script_.released = false;
    // The first answer is a refusal and must leave the root on the home page; the same files are
    // then accepted below.
    root->onBatchStemSelectionAnswer ({ writeSong ("first.wav"), writeSong ("second.wav") }, false, true);
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::initialPage); // cancelled

    root->onBatchStemSelectionAnswer ({ writeSong ("first.wav"), writeSong ("second.wav") }, true, true);
    auto& processing = processingOf (*root);
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::processingPage);
    EXPECT_TRUE (root->batchSeparationActive_.load());
    EXPECT_EQ (processing.totalFiles, 2);
    EXPECT_EQ (processing.processingMode, 2);
    EXPECT_TRUE (separation_->wants808s_.load());

    script_.released = true;
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::previewPage; }, 5000));
    EXPECT_FALSE (root->batchSeparationActive_.load());
    EXPECT_TRUE (root->isDrumStemFromSeparation());
    auto& preview = previewOf (*root);
    ASSERT_TRUE (preview.isBatchMode());
    // Each entry is the separated stem, named after its song, in the order the songs were given.
    EXPECT_EQ (preview.getBatchFileSelector().getItemText (0), "first_Drums");
    EXPECT_EQ (preview.getBatchFileSelector().getItemText (1), "second_Drums");
    EXPECT_EQ (separation_->state_.load(), FullSongSeparationService::State::Idle);
    EXPECT_TRUE (pumpUntil ([&] { return preview.getBatch().runningWorkers() == 0; }, 5000));
    waitForDetachedJobs (5000);
}

TEST_F (RootBatch, ABatchWithoutStemsShowsBatchSeparationFailed)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    test::AlertRecorder alerts;
    auto root = makeRoot();
    juce::LookAndFeel::setDefaultLookAndFeel (&alerts);
    root->switchTo (RootComponent::processingPage);
    // The page and this flag put the root by hand in the state of a running batch, so the empty
    // list of stems can be published without separating anything.
    root->batchSeparationActive_ = true;
    bus_.publish ("fullSong.separation.batch.complete", juce::var (juce::Array<juce::var>()));
    ASSERT_TRUE (pumpUntil ([&] { return alerts.titles.size() > 0; }, 2000));
    EXPECT_EQ (alerts.titles, juce::StringArray ("Batch Separation Failed"));
    EXPECT_EQ (alerts.messages[0], "Could not extract drums from any of the songs.");
    // With no stems there is nothing to preview, so this failure leads to the home page, whereas
    // failed slicing returns to the preview.
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::initialPage);
    EXPECT_FALSE (root->batchSeparationActive_.load());
    test::dismissAlerts();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

} // namespace tx5
