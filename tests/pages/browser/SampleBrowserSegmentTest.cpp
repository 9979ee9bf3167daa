/*
 * Runs the page's sort-into-category-subfolders command on real temporary folders and checks what
 * ends up on disk, in the page's file list and in the stored settings. The fixture replaces the
 * page's dialogs with lambdas: information texts are collected, and a question's callback is held
 * in pending_ until the test answers it. A typical test loads a library, classifies files by hand,
 * asks to segment, answers, and then pumps messages until the run is over and a report has
 * arrived. Two tests interfere with the worker, one by stopping it inside its first move and one
 * by destroying the page while it may still be running.
 */
#include "DrumLibraryTestSupport.h"

#include "core/DetachedJobs.h"
#include "core/FileUtils.h"
#include "support/LogCapture.h"

#include <atomic>

namespace tx5
{
namespace
{

// Clears the static hook on every way out of the test, including the early return of a failed
// ASSERT. The hook's lambda refers to locals of that test, so a hook left set would reach later
// file moves with dangling references.
struct HookReset
{
    ~HookReset() { FileTransferTestHooks::beforeClaim = nullptr; }
};

/** A library page whose confirmation box and information boxes answer from the test. */
class SampleBrowserSegment : public test::DrumLibraryFixture
{
protected:
    void SetUp() override
    {
        DrumLibraryFixture::SetUp();
        // Starts from the scripted dialogs and overrides two of them before the set is moved into
        // the page, so both overrides have to be in place by then.
        auto dialogs = scriptedDialogs();
        dialogs.showInformation = [this] (const juce::String& title, const juce::String& message) { information_.add (title + ": " + message); };
        dialogs.askToContinue = [this] (const juce::String& title, const juce::String& message, std::function<void (bool)> answered)
        {
            questions_.add (title + ": " + message);
            // The callback is stored instead of called, which leaves the run waiting at its
            // confirmation while the test inspects the question.
            pending_ = std::move (answered);
        };
        page_->setLibraryDialogs (std::move (dialogs));
        page_->setClassificationTrainer (test::quietTrainer());
    }

    void TearDown() override
    {
        DrumLibraryFixture::TearDown();
        // Comes after the base teardown so that jobs started while the fixture is being taken down
        // are waited for as well.
        waitForDetachedJobs (5000);
    }

    /** Asks to segment the folder and waits for the confirmation box. */
    void askToSegment (const juce::File& folder)
    {
        // Comparing with the earlier count, not with zero, lets a test ask more than once. The
        // helper returns void because the ASSERT macros need that.
        const auto before = questions_.size();
        page_->segmentFolderByCategory (folder);
        ASSERT_TRUE (test::pumpUntil ([&] { return questions_.size() > before; }));
    }

    /** Answers "Continue" and waits for the report. */
    void continueAndWait()
    {
        const auto before = information_.size();
        ASSERT_TRUE (pending_);
        // The exchange empties pending_ before the callback runs. If the answer led to another
        // question, its callback would stay in pending_ and not be wiped afterwards.
        std::exchange (pending_, nullptr) (true);
        // Waits for the end of the run and for a new box, because the checks that follow read both
        // the final state and the report text.
        ASSERT_TRUE (test::pumpUntil ([&] { return ! page_->isSegmenting() && information_.size() > before; }, 10000));
    }

    juce::StringArray questions_;
    juce::StringArray information_;
    std::function<void (bool)> pending_;
};

TEST_F (SampleBrowserSegment, ARunSortsTheLibraryAndKeepsClassificationsTrimBackupsAndTilesWithTheFiles)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    // The third file already sits in the target folder under number 2. It is therefore counted in
    // the question (3 files) but not in the report (moved 2), and the new kick gets the next
    // number, 3.
    const auto library = makeLibrary ("segmentPage", { "kick.wav", "snare.wav", "Kicks/Kicks Sample 2.wav" });
    loadLibraryAndWait (library, 3);
    const auto kick = library.getChildFile ("kick.wav");
    const auto snare = library.getChildFile ("snare.wav");
    // A reference to the page's own list, so the checks after the run see the updated entries.
    const auto& files = page_->getAllFiles();
    page_->applyManualClassification (files.indexOf (kick), DrumCategory::Kick, false);
    page_->applyManualClassification (files.indexOf (snare), DrumCategory::Snare, false);
    for (int i = 0; i < page_->getNumTiles(); ++i)
        if (auto* tile = page_->getTile (i); tile->file_ == kick)
        {
            tile->setTrimRange (0.2f, 0.8f);
            page_->applyTrim (tile->index_);
        }
    ASSERT_TRUE (test::pumpUntil ([&] { return ! page_->isTrimRunning (kick); }, 30000)) << "the trim runs on a worker";
    // Establishes that a backup exists under the old path; without it the later check that the
    // backup followed the file would prove nothing.
    ASSERT_TRUE (page_->hasTrimBackup (kick));

    askToSegment (library);
    EXPECT_EQ (questions_[0], "Segment by Category: Will move approximately 3 files into category subfolders inside\n\n"
                                  + library.getFullPathName() + "\n\nThis action cannot be undone. Continue?");
    continueAndWait();

    EXPECT_EQ (information_.joinIntoString ("|"), "Segment by Category: Moved 2 files. Skipped 0 files (already exist).");
    EXPECT_EQ (test::relativeFilesUnder (library),
               juce::StringArray ({ "Kicks/Kicks Sample 2.wav", "Kicks/Kicks Sample 3.wav", "Snares/Snares Sample 1.wav" }));
    const auto newKick = library.getChildFile ("Kicks/Kicks Sample 3.wav");
    const auto newSnare = library.getChildFile ("Snares/Snares Sample 1.wav");
    const auto stored = storedSetting ("sampleClassifications");
    // An entry holds the full path, a tab, the category number and another tab, with 0 for Kick
    // and 1 for Snare. Including the tab after the path makes the match cover the whole path and
    // not just the beginning of a longer one.
    EXPECT_TRUE (stored.contains (newKick.getFullPathName() + "\t0\t")) << stored;
    EXPECT_TRUE (stored.contains (newSnare.getFullPathName() + "\t1\t")) << stored;
    EXPECT_FALSE (stored.contains (kick.getFullPathName() + "\t")) << stored;
    EXPECT_TRUE (page_->hasTrimBackup (newKick));
    EXPECT_FALSE (page_->hasTrimBackup (kick));
    EXPECT_TRUE (files.contains (newKick));
    EXPECT_TRUE (files.contains (newSnare));
    EXPECT_FALSE (page_->isSegmenting());
}

TEST_F (SampleBrowserSegment, NothingMovesWithoutFilesOrConfirmation)
{
    test::LogCapture logs;
    const auto empty = test::makeTempFolder ("segmentEmpty");
    ASSERT_TRUE (empty.getChildFile ("notes.txt").replaceWithText ("no audio"));
    page_->segmentFolderByCategory (empty);
    ASSERT_TRUE (test::pumpUntil ([&] { return information_.size() == 1; }));
    EXPECT_EQ (information_[0], "Segment by Category: No supported audio files found in this folder.");
    EXPECT_TRUE (questions_.isEmpty());

    // Passing a file where a folder is expected is turned away with a log line.
    page_->segmentFolderByCategory (empty.getChildFile ("notes.txt"));
    EXPECT_TRUE (logs.contains ("[DrumLibrary][Segment] ERROR: not a directory"));

    const auto library = makeLibrary ("segmentDeclined", { "a.wav", "b.WAV" });
    askToSegment (library);
    // The count of 2 includes b.WAV, so the extension is matched without regard to case.
    EXPECT_TRUE (questions_[0].contains ("approximately 2 files"));
    std::exchange (pending_, nullptr) (false);
    // A declined question produces no report to wait for, so messages are pumped for a short while
    // before checking that nothing has moved.
    test::pumpMessages (50);
    EXPECT_TRUE (logs.contains ("[DrumLibrary][Segment] User cancelled at confirmation"));
    EXPECT_FALSE (page_->isSegmenting());
    EXPECT_EQ (test::relativeFilesUnder (library), juce::StringArray ({ "a.wav", "b.WAV" }));
}

TEST_F (SampleBrowserSegment, AStopAfterTheFirstMoveIsReportedAsCancelledAndLeavesTheMovedFileItsName)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const HookReset reset;
    const auto library = makeLibrary ("segmentStopped", { "a.wav", "b.wav", "c.wav" });
    loadLibraryAndWait (library, 3);
    for (int i = 0; i < 3; ++i)
        page_->applyManualClassification (i, DrumCategory::Kick, false);

    // The worker waits at its first move until the test has the thread, which it then asks to stop.
    std::atomic<SegmentByCategoryThread*> running { nullptr };
    juce::WaitableEvent started;
    // Called on the worker before a file is claimed. The stop request arrives inside the first
    // move, which is still carried through, so 1 of the 3 files moves and 2 stay behind.
    FileTransferTestHooks::beforeClaim = [&running, &started] (const juce::File&)
    {
        if (started.wait (5000))
            if (auto* thread = running.load())
                thread->signalThreadShouldExit();
    };
    askToSegment (library);
    const auto before = information_.size();
    std::exchange (pending_, nullptr) (true);
    // The pointer must be stored before the event is signalled, since the worker loads it as soon
    // as it wakes.
    running = page_->getSegmentThread();
    started.signal();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! page_->isSegmenting() && information_.size() > before; }, 10000));

    EXPECT_EQ (information_[0], "Segment by Category: Cancelled.\n\nMoved 1 files. Skipped 0 files.");
    const auto sorted = library.getChildFile ("Kicks");
    ASSERT_EQ (sorted.getNumberOfChildFiles (juce::File::findFiles), 1);
    const auto moved = sorted.findChildFiles (juce::File::findFiles, false)[0];
    // A stopped run does not give the numbered "Kicks Sample" name, so the test takes the name
    // found on disk and requires the stored classification to use that same path.
    EXPECT_FALSE (moved.getFileName().contains ("Sample")) << moved.getFileName();
    EXPECT_TRUE (storedSetting ("sampleClassifications").contains (moved.getFullPathName() + "\t0\t"));
    EXPECT_EQ (library.getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (SampleBrowserSegment, APageClosedDuringARunWaitsForTheWorkerAndKeepsEveryFilesClassification)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto library = makeLibrary ("segmentClosed", { "a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav" });
    loadLibraryAndWait (library, 6);
    for (int i = 0; i < 6; ++i)
        page_->applyManualClassification (i, DrumCategory::Snare, false);
    askToSegment (library);
    std::exchange (pending_, nullptr) (true);
    // Nothing is pumped between this reset and the checks, so the destructor itself has to wait
    // for the worker and leave the settings written.
    page_.reset();

    // Wherever the run had got to, each file is where its classification says.
    const auto stored = openSettings (".settings")->getValue ("sampleClassifications");
    const auto files = test::relativeFilesUnder (library);
    // Six files before and six after: none may be lost or duplicated, however many were moved.
    ASSERT_EQ (files.size(), 6);
    for (const auto& relative : files)
        EXPECT_TRUE (stored.contains (library.getChildFile (relative).getFullPathName() + "\t1\t")) << relative << "\n" << stored;
}

} // namespace
} // namespace tx5
