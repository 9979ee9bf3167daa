/*
 * Drives a real RootComponent through bus events, page callbacks and direct calls, then checks
 * which page shows, what it holds and what the services keep. Bus events reach the root through
 * the message loop, so a test publishes or calls first and then pumps until a condition holds or a
 * time runs out. The fixture puts its own registry and bus in the locator before the test body;
 * tests about an absent service point the locator at an empty registry instead. Separations go
 * through a scripted runner steered by the song's name and by a flag that holds it back. A second
 * fixture adds a page record, so that restoring and recording pages can be checked across the life
 * of a root.
 */
#include "RootWorkflowTestSupport.h"

#include "core/InstanceServices.h"
#include "core/ServiceLocator.h"
#include "editor/MainComponent.h"

#include "core/PluginUiState.h"
#include "support/LogCapture.h"

namespace tx5
{
namespace
{

using test::pumpMessages;
using test::pumpUntil;
using RootWorkflows = test::RootWorkflowFixture;


// Subscription ids grow with each subscription, so comparing neighbours proves the order, and an
// id of 0 stands for a topic that is not subscribed.
TEST_F (RootWorkflows, TopicsAreSubscribedInOrderAtConstructionAndAttach)
{
    // Built directly because makeRoot() attaches the bus at once, which would hide the state
    // between construction and attachEventBus().
    RootComponent root { InstanceServices::fromLocator() };
    const char* constructionTopics[] = { "ui.navigate",
                                         "fullSong.separation.progress",
                                         "fullSong.separation.message",
                                         "smode.separation.progress",
                                         "smode.separation.message",
                                         "fullSong.separation.complete",
                                         "fullSong.separation.batch.complete",
                                         "fullSong.separation.error",
                                         "update.available" };
    const char* attachTopics[] = { "wave_editor.open", "processing.viz",  "processing.progress",
                                   "processing.result", "processing.error", "state.restored" };

    // Starting at 0 makes the first comparison also prove that the first topic is subscribed at
    // all. The value is carried into the attach loop, so the first attach topic must come after
    // the last construction topic.
    std::uint64_t previous = 0;
    for (const auto* topic : constructionTopics)
    {
        EXPECT_GT (root.getSubscriptionId (topic), previous) << topic;
        previous = root.getSubscriptionId (topic);
    }
    // Still 0 here: these topics must wait for attachEventBus().
    for (const auto* topic : attachTopics)
        EXPECT_EQ (root.getSubscriptionId (topic), 0u) << topic;

    root.attachEventBus();
    for (const auto* topic : attachTopics)
    {
        EXPECT_GT (root.getSubscriptionId (topic), previous) << topic;
        previous = root.getSubscriptionId (topic);
    }
    EXPECT_FALSE (root.isUiStateReady()); // the program has no plug-in record
}

// Has no expectations of its own: it passes when the deliveries after the destructor touch nothing
// that belonged to the root.
TEST_F (RootWorkflows, PostedCallsAndLateEventsDoNothingOnceTheRootIsGone)
{
    auto root = makeRoot();
    const auto slices = test::makeTempFolder ("slices");
    test::writeAudioFile (slices.getChildFile ("slice_000.wav"), test::makeSine (200.0, 44100.0, 0.05), 44100.0);

    // Queued before the destructor, delivered after it.
    bus_.publish ("processing.result", object ({ { "outputDir", slices.getFullPathName() } }));
    // A finished supervision phase leads to a delayed page switch, so this covers a second kind of
    // late call besides the result itself.
    bus_.publish ("processing.viz", object ({ { "type", "phase_complete" }, { "phase", "supervision" } }));
    root.reset();
    // Gives the queued deliveries their turn on the message loop; without pumping they would never
    // run and the test would prove nothing.
    pumpMessages (50);

    // Published after the destructor, from a job-like thread.
    std::thread publisher ([this, slices]
                           {
                               bus_.publish ("processing.result", object ({ { "outputDir", slices.getFullPathName() } }));
                               bus_.publish ("fullSong.separation.complete", "/tmp/none.wav");
                               bus_.publish ("update.available", {});
                           });
    // Joined before pumping, so that the three events are published by the time the message loop
    // runs. The thread has its own copy of `slices` but uses the fixture's bus through `this`.
    publisher.join();
    pumpMessages (50);
}

// Percentages arrive as 0 to 100 and are kept as fractions, so 40 becomes 0.40. The slicing topic
// sends an object, the smode topics send bare values.
TEST_F (RootWorkflows, ProgressPayloadsReachTheProcessingPage)
{
    auto root = makeRoot();
    auto& processing = processingOf (*root);

    bus_.publish ("processing.progress", object ({ { "pct", 40 }, { "msg", "Slicing..." }, { "step", "slice" } }));
    ASSERT_TRUE (pumpUntil ([&] { return processing.getProgress() > 0.0; }, 1000));
    EXPECT_DOUBLE_EQ (processing.getProgress(), 0.40); // kept as a fraction
    EXPECT_EQ (processing.statusText, "Slicing...");

    // Three payloads in a row: the first moves the bar to 0.55, the text is ignored, and the last
    // is dropped whole because it has no "pct". That its "msg" never shows is what the status
    // check below relies on.
    bus_.publish ("processing.progress", object ({ { "pct", 55 } }));
    bus_.publish ("processing.progress", "not an object");
    bus_.publish ("processing.progress", object ({ { "msg", "no percent" } }));
    pumpMessages (30);
    EXPECT_DOUBLE_EQ (processing.getProgress(), 0.55);
    EXPECT_EQ (processing.statusText, "Slicing..."); // kept when a payload has no "msg"

    // Progress and text come as two separate events here, so each must update its own part of the
    // page without the other.
    bus_.publish ("smode.separation.progress", 70);
    bus_.publish ("smode.separation.message", "Separating stems");
    pumpMessages (30);
    EXPECT_DOUBLE_EQ (processing.getProgress(), 0.70);
    EXPECT_EQ (processing.statusText, "Separating stems");
}

// A result must name a folder to have any effect, and its tempo is taken over only when it is a
// real one. The page changes once the browser's grid reports ready.
TEST_F (RootWorkflows, ResultLoadsTheBrowserAndShowsItWhenItsGridIsReady)
{
    auto root = makeRoot();
    root->switchTo (RootComponent::processingPage);
    const auto slices = test::makeTempFolder ("slices");
    for (int i = 0; i < 3; ++i)
        test::writeAudioFile (slices.getChildFile ("slice_00" + juce::String (i) + ".wav"), test::makeSine (200.0, 44100.0, 0.05),
                              44100.0);
    auto& browser = browserOf (*root);
    auto* sequencer = browser.getStepSequencer();
    ASSERT_NE (sequencer, nullptr);
    // Remembered because a "bpm" of 0 must leave the sequencer as it was, whatever its starting
    // tempo is.
    const auto tempoBefore = sequencer->getTempo();

    // An empty folder and a payload that is no object are both ignored, so the root stays where it
    // is and the browser is not loaded.
    bus_.publish ("processing.result", object ({ { "outputDir", "" } }));
    bus_.publish ("processing.result", "nothing");
    pumpMessages (50);
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::processingPage);

    // The folder is good but the tempo is not: the three slices load and the page switches, while
    // the tempo keeps its earlier value.
    bus_.publish ("processing.result", object ({ { "outputDir", slices.getFullPathName() }, { "bpm", 0 } }));
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::browserPage; }));
    EXPECT_EQ (browser.getAllFiles().size(), 3);
    EXPECT_EQ (browser.getNumTiles(), 3);
    EXPECT_DOUBLE_EQ (sequencer->getTempo(), tempoBefore);
    EXPECT_FALSE (browser.onGridReady); // one shot

    // Goes back first, so that the wait below sees a fresh switch and not the one from the
    // previous result. It also shows that the one-shot callback is set again for a second result.
    root->switchTo (RootComponent::processingPage);
    bus_.publish ("processing.result", object ({ { "outputDir", slices.getFullPathName() }, { "bpm", 97.0 } }));
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::browserPage; }));
    EXPECT_DOUBLE_EQ (sequencer->getTempo(), 97.0);
}

// While the batch flag is set, neither of the two ways to the browser may work: the result with
// its folder, or the end of the supervision phase.
TEST_F (RootWorkflows, ResultDuringABatchNeverOpensTheBrowser)
{
    auto root = makeRoot();
    root->switchTo (RootComponent::processingPage);
    root->batchFinalActive_ = true;
    const auto slices = test::makeTempFolder ("batch_slices");
    test::writeAudioFile (slices.getChildFile ("slice_000.wav"), test::makeSine (200.0, 44100.0, 0.05), 44100.0);

    bus_.publish ("processing.result", object ({ { "outputDir", slices.getFullPathName() }, { "bpm", 120.0 } }));
    bus_.publish ("processing.viz", object ({ { "type", "phase_complete" }, { "phase", "supervision" } }));
    // Something that must not happen has to be waited out, so this pumps 200 ms past the switch
    // delay. A shorter wait would pass even if a switch were still pending.
    pumpMessages (RootComponent::supervisionSwitchDelayMs + 200);
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::processingPage);
    EXPECT_EQ (browserOf (*root).getCurrentFolder(), juce::File());
}

// The switch hangs on a "phase_complete" event whose phase is "supervision". No result is
// published, so the page change comes from the timer alone, not from a loaded grid.
TEST_F (RootWorkflows, SupervisionCompleteShowsTheBrowserASecondLater)
{
    auto root = makeRoot();
    root->switchTo (RootComponent::processingPage);
    bus_.publish ("processing.viz", object ({ { "type", "flux_progress" } }));
    bus_.publish ("processing.viz", object ({ { "type", "phase_complete" }, { "phase", "onsets" } }));
    bus_.publish ("processing.viz", object ({ { "type", "phase_complete" }, { "phase", "supervision" } }));
    // Half the delay is long enough for the events to be delivered and short enough that the
    // switch is not yet due, which tells a delayed switch from an immediate one.
    pumpMessages (RootComponent::supervisionSwitchDelayMs / 2);
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::processingPage);
    EXPECT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::browserPage; }, 2000));
}

TEST_F (RootWorkflows, FailedJobShowsProcessingFailedAndResetsTheBatch)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    // Declared before the root, so it is destroyed after it and is still there for a box opened
    // late in the root's life.
    test::AlertRecorder alerts;
    auto root = makeRoot();
    juce::LookAndFeel::setDefaultLookAndFeel (&alerts);
    homeOf (*root).selectProcessMode (InitialPage::drumStem);
    // Set by hand as if a batch were in its last stage, so that the check below can show the
    // failure clearing it.
    root->batchFinalActive_ = true;

    // The coordinator refuses a file that does not exist inside enqueue.
    root->onExportSelection (folder_.getChildFile ("missing.wav"));
    // The page changes inside the call, before any message is pumped; the failure arrives later as
    // an event. Unlike a failed separation, a failed job leaves the user on this page.
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::processingPage);
    ASSERT_TRUE (pumpUntil ([&] { return alerts.titles.size() > 0; }, 2000));
    EXPECT_EQ (alerts.titles, juce::StringArray ("Processing Failed"));
    EXPECT_TRUE (alerts.messages[0].isNotEmpty());
    EXPECT_EQ (alerts.buttons, juce::StringArray ("OK"));
    EXPECT_FALSE (root->batchFinalActive_.load());
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::processingPage);
    // Closes the box while the recorder still lives; TearDown() does the same, but only after the
    // test's locals are gone.
    test::dismissAlerts();
}

// Without a coordinator nothing is enqueued, so the values that the root hands to the processing
// page stay there unchanged and can be read at once, with no pumping.
TEST_F (RootWorkflows, ExportWithoutACoordinatorStillShowsTheResetProcessingPage)
{
    // Must be declared before the root: locals die in reverse order, so the registry given to the
    // locator outlives the root that uses it.
    ServiceRegistry empty;
    ServiceLocator::initialise (&empty, &bus_);
    auto bare = makeRoot();
    homeOf (*bare).selectProcessMode (InitialPage::fullSong);
    const auto exported = writeSong ("selection.wav");

    bare->onExportSelection (exported);
    EXPECT_EQ (bare->getCurrentPage(), (int) RootComponent::processingPage);
    auto& processing = processingOf (*bare);
    EXPECT_EQ (processing.statusText, "Initializing...");
    EXPECT_EQ (processing.currentFile, exported);
    EXPECT_EQ (processing.processingMode, 2); // Full Song, not from a separation
    EXPECT_EQ (bare->getCurrentProcessMode(), (int) InitialPage::fullSong);
}

// A drum stem needs no separation, so the file goes straight to the preview page. The runner's
// call count of 0 proves that no job was started on the way.
TEST_F (RootWorkflows, DrumStemModeOpensTheFileForPreview)
{
    auto root = makeRoot();
    homeOf (*root).selectProcessMode (InitialPage::drumStem);
    const auto loop = writeSong ("loop.wav");
    root->startWorkflowForFile (loop);
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::previewPage);
    auto& preview = *dynamic_cast<WavePreviewPage*> (root->getPage (RootComponent::previewPage));
    EXPECT_TRUE (pumpUntil ([&] { return preview.isFileLoaded(); }, 3000));
    EXPECT_EQ (root->getCurrentProcessMode(), (int) InitialPage::drumStem);
    EXPECT_FALSE (root->isDrumStemFromSeparation());
    EXPECT_EQ (script_.calls.load(), 0);
}

// Follows a song from the dialog's answer to the export of its stem. Once the stem has come from a
// separation, the export is handled as a drum stem, although the home page still says full song.
TEST_F (RootWorkflows, FullSongAnswerSeparatesAndTheStemMakesTheNextExportTempoFirst)
{
    auto root = makeRoot();
    homeOf (*root).selectProcessMode (InitialPage::fullSong);
    const auto song = writeSong ("song.wav");
    // Holds the runner in its wait loop, so that the running state can be looked at and a second
    // song tried while the first is busy.
    script_.released = false;

    // Gives the answer directly and so needs no display. The last argument is the 808 choice,
    // which ends up in the service's `wants808s_`.
    root->onStemSelectionAnswer (song, true, true);
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::processingPage);
    auto& processing = processingOf (*root);
    EXPECT_EQ (processing.processingMode, 2);
    EXPECT_EQ (processing.currentFile, song);
    EXPECT_TRUE (separation_->wants808s_.load());
    // This text is sent by the runner itself, so seeing it proves that the job has really begun
    // before the second song is offered.
    ASSERT_TRUE (pumpUntil ([&] { return processing.statusText == "Separating song.wav"; }, 2000));

    // A second song while the first is separated is ignored: no dialog, no second job.
    root->startWorkflowForFile (writeSong ("second.wav"));
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::processingPage);
    if (test::hasDisplay())
    {
        EXPECT_EQ (test::findOnDesktop<StemSelectionDialog>(), nullptr);
    }

    // Lets the runner write "song_Drums.wav" beside the song; the complete event then takes the
    // root to the preview page.
    script_.released = true;
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::previewPage; }, 5000));
    EXPECT_TRUE (root->isDrumStemFromSeparation());
    EXPECT_FALSE (separation_->hasPendingSingleResult()); // consumed
    EXPECT_EQ (separation_->state_.load(), FullSongSeparationService::State::Idle);
    EXPECT_EQ (script_.calls.load(), 1);

    ServiceRegistry empty; // no coordinator: only the page shows the choice
    ServiceLocator::initialise (&empty, &bus_);
    root->onExportSelection (folder_.getChildFile ("song_Drums.wav"));
    // The export in the test above, also with full song chosen, gave 2; here the separated stem
    // turns it into 3.
    EXPECT_EQ (processing.processingMode, 3);
    // `empty` is declared after the root and so dies before it. Putting the fixture's registry
    // back keeps the locator from naming a destroyed one while the root is torn down.
    ServiceLocator::initialise (&registry_, &bus_);
}

// The dialog opens through the message loop, so each step waits for it to appear or vanish. Cancel
// must leave page, service state and call count untouched, which makes the second attempt start
// from the same point as the first.
TEST_F (RootWorkflows, StemDialogOkStartsTheSeparationAndCancelLeavesEverything)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto root = makeRoot();
    homeOf (*root).selectProcessMode (InitialPage::fullSong);
    const auto song = writeSong ("dialog_song.wav");

    root->startWorkflowForFile (song);
    StemSelectionDialog* dialog = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (dialog = test::findOnDesktop<StemSelectionDialog>()) != nullptr; }, 3000));
    test::findButtonIn (*dialog, "Cancel")->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return test::findOnDesktop<StemSelectionDialog>() == nullptr; }, 3000));
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::initialPage);
    EXPECT_EQ (separation_->state_.load(), FullSongSeparationService::State::Idle);
    EXPECT_EQ (script_.calls.load(), 0);

    root->startWorkflowForFile (song);
    // `dialog` is looked up afresh, because the one that was cancelled is gone and the old pointer
    // must not be used.
    ASSERT_TRUE (pumpUntil ([&] { return (dialog = test::findOnDesktop<StemSelectionDialog>()) != nullptr; }, 3000));
    test::findButtonIn (*dialog, "OK")->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::previewPage; }, 5000));
    EXPECT_EQ (script_.calls.load(), 1);
    EXPECT_FALSE (separation_->wants808s_.load()); // the 808 toggle starts off
}

// "oom" in the name makes the runner throw std::bad_alloc on its way. The exception must end as an
// ordinary error event: without it no complete event would follow either, and the processing page
// would wait for ever.
TEST_F (RootWorkflows, ASeparationThatThrowsShowsTheFailureInsteadOfWaiting)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    test::AlertRecorder alerts;
    auto root = makeRoot();
    juce::LookAndFeel::setDefaultLookAndFeel (&alerts);

    root->onStemSelectionAnswer (writeSong ("oom_song.wav"), true, false);
    ASSERT_TRUE (pumpUntil ([&] { return alerts.titles.size() > 0; }, 5000));
    EXPECT_EQ (alerts.titles, juce::StringArray ("Separation Failed"));
    EXPECT_EQ (alerts.messages[0], "Could not extract drums from the song:\nSeparation failed: out of memory");
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::initialPage);
    EXPECT_EQ (separation_->state_.load(), FullSongSeparationService::State::Failed);
}

// Here the runner returns an error instead of throwing, and its text follows the fixed first line
// unchanged. For "fail_song.wav" that is "no drums in fail_song.wav".
TEST_F (RootWorkflows, SeparationErrorShowsItsTextVerbatimAndGoesHome)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    test::AlertRecorder alerts;
    auto root = makeRoot();
    juce::LookAndFeel::setDefaultLookAndFeel (&alerts);
    // Set by hand so that the error has something to clear; a flag left on would make the root
    // believe that a batch was still running.
    root->batchSeparationActive_ = true;

    root->onStemSelectionAnswer (writeSong ("fail_song.wav"), true, false);
    ASSERT_TRUE (pumpUntil ([&] { return alerts.titles.size() > 0; }, 5000));
    EXPECT_EQ (alerts.titles, juce::StringArray ("Separation Failed"));
    EXPECT_EQ (alerts.messages[0], "Could not extract drums from the song:\nno drums in fail_song.wav");
    EXPECT_EQ (alerts.buttons, juce::StringArray ("OK"));
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::initialPage);
    EXPECT_FALSE (root->batchSeparationActive_.load());
    test::dismissAlerts();
}

TEST_F (RootWorkflows, WithoutTheSeparationServiceAFullSongStaysHome)
{
    ServiceRegistry empty;
    ServiceLocator::initialise (&empty, &bus_);
    auto root = makeRoot();
    test::LogCapture logs; // after the root component, which installs its own logger
    homeOf (*root).selectProcessMode (InitialPage::fullSong);
    // Finds the service absent during the call itself, so the log and the page can be checked
    // without pumping.
    root->startWorkflowForFile (writeSong ("song.wav"));
    EXPECT_TRUE (logs.contains ("[MainWindow] ERROR: FullSongSeparationService not registered"));
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::initialPage);
}

// A separation can end while no root exists. The service keeps the result as pending, the next
// root takes it, and a root after that must find nothing.
TEST_F (RootWorkflows, ARebuiltRootOpensAFinishedSeparationOnce)
{
    ASSERT_TRUE (separation_->startSeparation (writeSong ("unseen.wav")));
    ASSERT_TRUE (waitForUnseenCompletion());

    auto root = makeRoot();
    // True straight after makeRoot(), before any pumping: the pending result is taken early, while
    // the page change follows on the message loop.
    EXPECT_TRUE (root->isDrumStemFromSeparation());
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::previewPage; }, 1000));
    EXPECT_FALSE (separation_->hasPendingSingleResult());

    root.reset();
    // The first root is destroyed before this one is built, so its start on the home page shows
    // that the result was used up and not merely hidden.
    auto again = makeRoot();
    pumpMessages (50);
    EXPECT_EQ (again->getCurrentPage(), (int) RootComponent::initialPage);
    EXPECT_FALSE (again->isDrumStemFromSeparation());
}

TEST_F (RootWorkflows, AResumedResultWithoutItsStemFileIsDroppedSilently)
{
    ASSERT_TRUE (separation_->startSeparation (writeSong ("gone.wav")));
    ASSERT_TRUE (waitForUnseenCompletion());
    // The runner has named the stem after the song, "gone.wav" giving "gone_Drums.wav". It is
    // removed after the job has finished and before a root can look for it.
    ASSERT_TRUE (folder_.getChildFile ("gone_Drums.wav").deleteFile());

    auto root = makeRoot();
    pumpMessages (50);
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::initialPage);
    EXPECT_FALSE (root->isDrumStemFromSeparation());
    EXPECT_FALSE (separation_->hasPendingSingleResult()); // taken all the same
}

// The first song is held back, so the batch is surely still running when the root is built and
// must pick its state up from the service, not from events it has missed.
TEST_F (RootWorkflows, ARebuiltRootShowsARunningBatchWithItsFileNumber)
{
    script_.released = false;
    juce::Array<juce::File> songs { writeSong ("a.wav"), writeSong ("b.wav"), writeSong ("c.wav") };
    ASSERT_TRUE (separation_->startBatchSeparation (songs));
    ASSERT_TRUE (pumpUntil ([&] { return script_.calls.load() == 1; }, 2000));

    auto root = makeRoot();
    auto& processing = processingOf (*root);
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::processingPage; }, 1000));
    EXPECT_EQ (processing.processingMode, 2);
    EXPECT_EQ (processing.currentFile, songs[0]);
    // The service counts from 0 and the page from 1: with `batchIndex_` at 0 the page shows file 1
    // of 3.
    EXPECT_EQ (processing.currentFileIndex, separation_->batchIndex_.load() + 1);
    EXPECT_EQ (processing.totalFiles, 3);
    EXPECT_TRUE (root->batchSeparationActive_.load());

    script_.released = true;
    // The runner uses the fixture's `script_` by reference, so the batch is released and waited
    // for before the fixture goes away.
    ASSERT_TRUE (pumpUntil ([&] { return separation_->state_.load() != FullSongSeparationService::State::Running; }, 5000));
}

// A missing file or folder is turned down without a page change and without the browser taking the
// folder over.
TEST_F (RootWorkflows, ChosenPreviewFileOpensThePreviewPageOnlyWhenItExists)
{
    auto root = makeRoot();
    root->previewFileChosen (folder_.getChildFile ("nothing.wav"));
    root->samplesFolderChosen (folder_.getChildFile ("no_folder"));
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::initialPage);
    EXPECT_EQ (browserOf (*root).getCurrentFolder(), juce::File());

    root->previewFileChosen (writeSong ("chosen.wav"));
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::previewPage);
}

// Runs roots as the plug-in does, with a page record that lives longer than they do. makeRoot()
// passes the record on, so a test fills `state_` before calling it.
class RootWithPluginUiState : public test::RootWorkflowFixture
{
protected:
    void SetUp() override
    {
        RootWorkflowFixture::SetUp();
        pluginUiState_ = &state_;
    }
    // Belongs to the fixture because a root writes to it even from its destructor; it must outlive
    // the roots made in the test body.
    PluginUiState state_;
};

// Restoring runs as a later step on the message loop, which is why the root is not ready straight
// after makeRoot(). From then on a page switch writes the current page, the previous one and the
// loaded folder back to the record.
TEST_F (RootWithPluginUiState, SavedPageAndFolderComeBackAndLaterSwitchesAreRecorded)
{
    const auto slices = test::makeTempFolder ("saved_folder");
    test::writeAudioFile (slices.getChildFile ("kick.wav"), test::makeSine (60.0, 44100.0, 0.05), 44100.0);
    state_.saved = true;
    state_.currentPage = RootComponent::browserPage;
    state_.previousPage = RootComponent::initialPage;
    state_.loadedFolder = slices.getFullPathName();

    auto root = makeRoot();
    EXPECT_FALSE (root->isUiStateReady());
    ASSERT_TRUE (pumpUntil ([&] { return root->isUiStateReady(); }, 1000));
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::browserPage);
    EXPECT_EQ (browserOf (*root).getCurrentFolder(), slices);

    root->switchTo (RootComponent::communityPage);
    EXPECT_EQ (state_.currentPage, (int) RootComponent::communityPage);
    EXPECT_EQ (state_.previousPage, (int) RootComponent::browserPage);
    EXPECT_EQ (state_.loadedFolder, slices.getFullPathName());
}

// The sample lies in a subfolder of the library, so the single file found also shows that the
// library is searched below its top level.
TEST_F (RootWithPluginUiState, TheLibraryButtonEntersLibraryModeAndTheSavedLibraryFolderComesBack)
{
    const auto library = test::makeTempFolder ("saved_library");
    test::writeAudioFile (library.getChildFile ("Kit/snare.wav"), test::makeSine (200.0, 44100.0, 0.05), 44100.0);
    state_.saved = true;
    state_.currentPage = RootComponent::browserPage;
    state_.libraryMode = true;
    state_.libraryFolder = library.getFullPathName();

    auto root = makeRoot();
    // Waits for the file list as well as for the restored state, since the checks below need a
    // browser that has loaded its library.
    ASSERT_TRUE (pumpUntil ([&] { return root->isUiStateReady() && browserOf (*root).getAllFiles().size() == 1; }, 3000));
    auto& browser = browserOf (*root);
    EXPECT_TRUE (browser.isLibraryMode());
    EXPECT_EQ (browser.getCurrentLibraryFolder(), library);

    // Leaving the mode and switching page records it; the home page's library button enters it again.
    browser.toggleLibraryMode();
    root->switchTo (RootComponent::initialPage);
    EXPECT_FALSE (state_.libraryMode);
    EXPECT_EQ (state_.libraryFolder, library.getFullPathName());
    // Calling an empty std::function throws, so the callback is checked before it is used.
    ASSERT_TRUE (homeOf (*root).onBrowseLibrary);
    homeOf (*root).onBrowseLibrary();
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::browserPage);
    EXPECT_TRUE (browser.isLibraryMode());
    EXPECT_TRUE (state_.libraryMode);
    root.reset();
    EXPECT_TRUE (state_.libraryMode); // the destructor records it too
}

// Switches made before the state step are not written down, so they cannot overwrite a saved page
// that is yet to be restored. With nothing saved, the step leaves the current page alone.
TEST_F (RootWithPluginUiState, WithoutASavedStateOnlyTheRecordingStarts)
{
    auto root = makeRoot();
    root->switchTo (RootComponent::communityPage);
    EXPECT_FALSE (state_.saved); // not recorded before the state step has run
    ASSERT_TRUE (pumpUntil ([&] { return root->isUiStateReady(); }, 1000));
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::communityPage);

    root.reset();
    EXPECT_TRUE (state_.saved); // the destructor records the last page
    EXPECT_EQ (state_.currentPage, (int) RootComponent::communityPage);
}

} // namespace
} // namespace tx5

namespace tx5
{
namespace
{

// Takes an export through the fixture's real coordinator and slicing backend, up to the browser's
// tiles, the notes mapped to them and the sequencer's tempo.
TEST_F (RootWorkflows, ExportedDrumLoopEndsAsTilesInTheBrowserWithMappedNotes)
{
    auto root = makeRoot();
    homeOf (*root).selectProcessMode (InitialPage::drumStem);
    const auto exported = folder_.getChildFile ("selection.wav");
    // At 120 BPM a beat lasts 0.5 s, and kicks are placed while their time is below 8.4 s. That
    // gives 17 kicks from 0.0 to 8.0 s with a hat 0.25 s after each, far more hits than the 8
    // tiles asked for below.
    ASSERT_TRUE (test::writeAudioFile (exported, test::makeDrumLoop (120.0, 8.5), 44100.0));

    root->onExportSelection (exported);
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::processingPage);
    EXPECT_EQ (processingOf (*root).processingMode, 3);

    auto& browser = browserOf (*root);
    // Tiles may still be added after the page has switched, so the count is read only when the
    // progressive build has ended.
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::browserPage && browser.getNumTiles() > 0
                                         && ! browser.isProgressiveBuildActive(); },
                            30000));
    // Tiles beyond the browser's note range have no slot, so the count is capped before it is used
    // to work out note numbers.
    const auto tiles = juce::jmin (browser.getNumTiles(), MidiMappingService::numBrowserNotes);
    EXPECT_GE (tiles, 8);
    EXPECT_TRUE (browser.getAllFiles()[0].isAChildOf (browser.getCurrentFolder()));
    // Waits for the last mapped note, as the mapping may come after the tiles: with 8 tiles that
    // is `firstBrowserNote` + 7.
    ASSERT_TRUE (pumpUntil ([&] { return midi_->getSlot (MidiMappingService::firstBrowserNote + tiles - 1).occupied; }, 5000));
    for (int i = 0; i < tiles; ++i)
        EXPECT_TRUE (midi_->getSlot (MidiMappingService::firstBrowserNote + i).file.existsAsFile()) << i;
    // The tempo is measured from the audio, so 2 BPM of difference is allowed.
    EXPECT_NEAR (browser.getStepSequencer()->getTempo(), 120.0, 2.0);
}

} // namespace
} // namespace tx5

namespace tx5
{
namespace
{

TEST_F (RootWorkflows, PreviewExportIsConvertedFromThePagesSelectionSpeedAndPoints)
{
    ServiceRegistry empty; // the processing page alone shows what would be enqueued
    ServiceLocator::initialise (&empty, &bus_);
    auto root = makeRoot();
    homeOf (*root).selectProcessMode (InitialPage::drumStem);
    auto& preview = *dynamic_cast<WavePreviewPage*> (root->getPage (RootComponent::previewPage));
    preview.sliceModeAuto_ = false;
    preview.slicePoints_ = { 3.0, 4.0, 5.0 };
    preview.erasedSliceIndices_ = { 1 };
    preview.selectionLocked_ = true;
    preview.lockedSelectionStart_ = 1.0;
    preview.lockedSelectionEnd_ = 7.0;
    // Sends no notification, so the slider's listeners do not run and the conversion has to read
    // the speed from the slider itself.
    preview.getSpeedSlider().setValue (2.0, juce::dontSendNotification);
    preview.currentBeatGrid_.audioLengthSec = 9.0;

    ASSERT_TRUE (preview.onExportSelection);
    // Calls the page's callback directly with a file already written. The expected points come
    // from the fields set above, not from this file's content or length.
    preview.onExportSelection (writeSong ("exported.wav"));
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::processingPage);
    auto& processing = processingOf (*root);
    EXPECT_EQ (processing.processingMode, 4);
    EXPECT_EQ (processing.gridSlicePoints, (GridSlicePoints { 1.0, 2.0 }));
    // The beat grid's length is handed over as it is, neither shifted nor divided by the speed.
    EXPECT_DOUBLE_EQ (processing.beatGrid.audioLengthSec, 9.0);

    ASSERT_TRUE (preview.onHome);
    preview.onHome();
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::initialPage);
}

} // namespace
} // namespace tx5

namespace tx5
{
namespace
{

// Sends malformed payloads together and checks that they neither stop the one usable request nor
// move the root elsewhere: the unknown page name "elsewhere" leaves the editor page showing.
TEST_F (RootWorkflows, PayloadsOfTheWrongShapeFallBackToTheirDefaults)
{
    auto root = makeRoot();
    test::LogCapture logs;

    bus_.publish ("wave_editor.open", object ({ { "file", "/tmp/kick.wav" } }));
    bus_.publish ("wave_editor.open", "not an object");
    bus_.publish ("fullSong.separation.batch.complete", "not an array");
    bus_.publish ("ui.navigate", "elsewhere");
    pumpMessages (50);

    // Without "index" the file opens on page 6 with -1; the text payload is ignored.
    EXPECT_EQ (logs.count ("[WaveEditorView] openFile called: "), 1);
    EXPECT_TRUE (logs.contains ("[WaveEditorView] openFile called: /tmp/kick.wav"));
    auto* editor = dynamic_cast<WaveEditorView*> (root->getPage (RootComponent::juceEditorPage));
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getEditor()->getSampleIndex(), -1);
    // A batch payload that is no array counts as an empty list, so the completion is still handled
    // and logged with 0 stems.
    EXPECT_TRUE (logs.contains ("Batch separation complete: 0 drum stems"));
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::juceEditorPage);
}

} // namespace
} // namespace tx5
