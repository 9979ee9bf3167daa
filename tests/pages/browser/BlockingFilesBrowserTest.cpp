#include "DrumLibraryTestSupport.h"

#include "core/DetachedJobs.h"
#include "core/FileUtils.h"
#include "support/BlockingFiles.h"
#include "support/LogCapture.h"

#include <optional>

namespace tx5
{
namespace
{

using test::pumpMessages;
using test::pumpUntil;

/** Far above what each step takes, far below a wait without end. */
constexpr int stepBoundMs = 5000;

double millisecondsOf (const std::function<void()>& step)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    step();
    return juce::Time::getMillisecondCounterHiRes() - started;
}

struct PipeCase
{
    const char* name;
    bool library;    // a drum-library folder (listed at any depth, through the folder cache) or a plain one
    bool behindLink; // the kit holds a link to a pipe elsewhere
};

class PipeInAKit : public test::DrumLibraryFixture, public ::testing::WithParamInterface<PipeCase>
{
protected:
    void TearDown() override
    {
        // The page goes while the watchdog still lets a blocked open go, so a failing case ends.
        page_.reset();
        watchdog_.reset();
        test::DrumLibraryFixture::TearDown();
    }

    /** Loads the folder as the case says and waits until its list is applied and its grid built. */
    void load (const juce::File& folder)
    {
        const auto changesBefore = pageChanges_.size();
        if (GetParam().library)
            page_->loadLibraryFolder (folder);
        else
            page_->loadFolder (folder, false);
        ASSERT_TRUE (pumpUntil ([&] {
            return ! page_->getAllFiles().isEmpty() && ! page_->isProgressiveBuildActive() && pageChanges_.size() > changesBefore;
        }, stepBoundMs));
    }

    std::optional<test::FifoWatchdog> watchdog_;
};

// A named pipe in a kit's first batch: the kit lists without it and is analysed to its end, another kit replaces
// it, and the page goes, each at once. Opening a pipe waits for a writer: the watchdog writes into it after the
// bound, so a step that blocked ends, late, and the case fails.
TEST_P (PipeInAKit, ListsWithoutItAndNeverHoldsTheWindow)
{
    const auto kit = test::makeTempFolder ("pipeKit");
    const auto kick = kit.getChildFile ("kick.wav");
    ASSERT_TRUE (test::writeAudioFile (kick, test::makeSine (60.0, 44100.0, 0.1), 44100.0));
    auto pipe = kit.getChildFile ("fifo.wav");
    if (GetParam().behindLink)
    {
        pipe = test::makeTempFolder ("pipes").getChildFile ("held.wav");
        ASSERT_TRUE (test::makeLink (pipe, kit.getChildFile ("link.wav")));
    }
    ASSERT_TRUE (test::makeFifo (pipe));
    watchdog_.emplace (pipe, stepBoundMs);

    const auto listing = millisecondsOf ([&] { load (kit); });
    EXPECT_EQ (page_->getAllFiles(), juce::Array<juce::File> { kick });
    const auto analysing = millisecondsOf ([&] { waitForAnalysisEnd(); });
    const auto next = test::makeOneShotFolder ("afterPipe", 2);
    const auto replacing = millisecondsOf ([&] { load (next); });
    EXPECT_EQ (page_->getAllFiles().size(), 2);
    const auto closing = millisecondsOf ([&] { page_.reset(); });

    EXPECT_EQ (watchdog_->unblocked(), 0) << "an open of the pipe waited for its writer";
    EXPECT_LT (listing, stepBoundMs);
    EXPECT_LT (analysing, stepBoundMs);
    EXPECT_LT (replacing, stepBoundMs);
    EXPECT_LT (closing, stepBoundMs);
}

INSTANTIATE_TEST_SUITE_P (Kits, PipeInAKit,
                          ::testing::Values (PipeCase { "Folder", false, false }, PipeCase { "FolderLink", false, true },
                                             PipeCase { "Library", true, false }, PipeCase { "LibraryLink", true, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

/** A folder of two listed samples whose second is then replaced by a named pipe, as another program may do. */
class PipeInAListedFilesPlace : public test::DrumLibraryFixture
{
protected:
    void SetUp() override
    {
        DrumLibraryFixture::SetUp();
        auto dialogs = scriptedDialogs();
        dialogs.showInformation = [this] (const juce::String& title, const juce::String& message) { information_.add (title + ": " + message); };
        page_->setLibraryDialogs (std::move (dialogs));
        folder_ = test::makeOneShotFolder ("pipeListed", 2);
        loadAndWait (folder_, 2, true);
        waitForAnalysisEnd();
        pipe_ = page_->getAllFiles()[1];
        ASSERT_TRUE (pipe_.deleteFile());
        ASSERT_TRUE (test::makeFifo (pipe_));
        watchdog_.emplace (pipe_, stepBoundMs);
    }

    void TearDown() override
    {
        FileTransferTestHooks::forceCrossDevice = false;
        page_.reset();
        watchdog_.reset();
        DrumLibraryFixture::TearDown();
    }

    juce::File folder_, pipe_;
    juce::StringArray information_;
    std::optional<test::FifoWatchdog> watchdog_;
};

// Export Selected and a move onto another file system copy the file: the pipe is refused as a missing file is,
// at once and said so, and the other sample goes through. The watchdog writes into the pipe after the bound, so
// a copy that waited on it ends, late, and the case fails.
TEST_F (PipeInAListedFilesPlace, AnExportAndAMoveAcrossFileSystemsRefuseItAsAMissingFile)
{
    const auto kept = page_->getAllFiles()[0];
    const auto exported = test::makeTempFolder ("pipeExported");
    page_->selectAllInList();
    const auto exporting = millisecondsOf ([&] { page_->exportSamplesTo (exported, "Sample_"); });
    EXPECT_LT (exporting, stepBoundMs);
    EXPECT_EQ (warnings_.joinIntoString ("|"), "Export Complete: Exported 1 of 2 samples to:\n" + exported.getFullPathName()
                                                   + "\n\nSome files may have failed to export. Check the log for details.");
    EXPECT_TRUE (exported.getChildFile ("Sample_01.wav").existsAsFile());

    FileTransferTestHooks::forceCrossDevice = true;
    const auto moved = test::makeTempFolder ("pipeMoved");
    const auto moving = millisecondsOf ([&] { page_->moveSamplesToFolder ({ 0, 1 }, moved); });
    EXPECT_LT (moving, stepBoundMs);
    EXPECT_EQ (information_.joinIntoString ("|"),
               "Move Complete: Moved 1 sample(s). 1 error(s) occurred.\nNot found: " + pipe_.getFileName());
    EXPECT_TRUE (moved.getChildFile (kept.getFileName()).existsAsFile());
    EXPECT_FALSE (kept.exists());
    EXPECT_TRUE (pipe_.exists()) << "the pipe stays where it was";

    EXPECT_EQ (watchdog_->unblocked(), 0) << "a copy opened the pipe and waited for its writer";
}

/** A classifier whose first call waits until released, as a read of a file system that hangs would; shared,
    since the run that calls it may outlive the test's locals. */
struct HeldClassifier
{
    juce::WaitableEvent release;
    std::atomic<int> calls { 0 };
    std::atomic<bool> returned { false };

    static constexpr int holdMs = 20000; // releases itself: an old build that waits for it then fails, late

    DrumMLClassifier::Result classify()
    {
        if (calls++ == 0)
        {
            release.wait (holdMs);
            returned = true;
        }
        DrumMLClassifier::Result result;
        result.modelReady = true;
        result.predictedClass = 0;
        result.confidence = 1.0f;
        return result;
    }
};

struct StuckCase
{
    const char* name;
    bool destroyPage; // else another folder is loaded
};

class StuckAnalysis : public test::BrowserPageFixture, public ::testing::WithParamInterface<StuckCase>
{
};

// An analysis stuck in a file is stopped with a wait of at most a second: another folder loads, or the page
// goes, at once. The run ends on its own once the file lets it go, touching nothing of the page (the address
// sanitizer would see it), and none of its results reaches the folder shown now.
TEST_P (StuckAnalysis, IsLeftToEndOnItsOwnAfterABoundedWait)
{
    auto held = std::make_shared<HeldClassifier>();
    page_->setMLClassifier ([held] (const juce::File&) { return held->classify(); }, true);
    const auto stuck = test::makeOneShotFolder ("stuck", 3);
    loadAndWait (stuck, 3, true);
    ASSERT_TRUE (pumpUntil ([&] { return held->calls.load() > 0; }));

    test::LogCapture logs;
    const auto stopping = millisecondsOf ([&] {
        if (GetParam().destroyPage)
            page_.reset();
        else
            loadAndWait (test::makeOneShotFolder ("unstuck", 2), 2, true);
    });
    EXPECT_LT (stopping, stepBoundMs);
    EXPECT_FALSE (held->returned.load()) << "the stop waited for the file";
    EXPECT_TRUE (logs.contains ("[EqDivider] Analysis still finishing a file after 1000 ms - left to end on its own"));
    if (page_ != nullptr)
        waitForAnalysisEnd();

    held->release.signal();
    ASSERT_TRUE (waitForDetachedJobsOf (&registry_, detachedJobsShutdownTimeoutMs)) << "the stuck run never ended";
    EXPECT_TRUE (held->returned.load());
    pumpMessages (100); // anything the stuck run posted
    if (page_ != nullptr)
    {
        EXPECT_EQ (page_->getFilterBar()->getSamples().size(), 2u);
        for (const auto& [path, entry] : page_->copyAnalysisCache())
            EXPECT_FALSE (juce::File (path).isAChildOf (stuck)) << "the stuck run wrote into the page's cache: " << path;
    }
}

INSTANTIATE_TEST_SUITE_P (Stops, StuckAnalysis,
                          ::testing::Values (StuckCase { "AnotherFolder", false }, StuckCase { "PageDestroyed", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tx5
