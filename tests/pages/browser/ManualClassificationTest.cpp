/*
 * Runs manual classification through a real browser page and then reads the page's maps, its
 * tiles, the folder tree, the stored settings and the calls made to the trainer. A single tile is
 * classified at once, while a selection or a folder goes through a job, so those tests pump
 * messages until the count of applied jobs moves. TrainerLog receives the training calls and keeps
 * them as lines of text. The last tests destroy the page, or clear its classifications, while work
 * is still under way.
 */
#include "DrumLibraryTestSupport.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/classify/DrumAnalyzer.h"
#include "core/DetachedJobs.h"
#include "core/InstanceServices.h"
#include "pages/browser/FolderTreeItem.h"
#include "core/platform/UserFolders.h"
#include "core/root/RootWorkflowTestSupport.h"
#include "pages/shell/LearningDataActions.h"
#include "support/LogCapture.h"

#include <atomic>
#include <future>
#include <mutex>

namespace tx5
{
namespace
{

using test::makeTempFolder;
using test::pumpMessages;
using test::pumpUntil;

/** Records what the page hands the learning classifier. Calls come from detached threads. */
struct TrainerLog
{
    // The callbacks keep a pointer to this log, so it has to outlive the page and the detached
    // threads that may still call them.
    ClassificationTrainer trainer()
    {
        ClassificationTrainer t;
        t.recordCorrection = [this] (const juce::File& file, int category)
        {
            // The line is added even when the answer is false, so a test can wait for an attempt
            // that fails.
            add ("record " + file.getFileName() + " " + juce::String (category));
            return saves.load();
        };
        t.recordCustomCorrection = [this] (const juce::File& file, const juce::String&)
        {
            add ("custom " + file.getFileName());
            return true;
        };
        // A batch is logged as one line with its size, which tells it apart from files trained one
        // by one. The function passed along is not called here.
        t.enqueueBatch = [this] (const std::vector<std::pair<juce::File, int>>& items, std::function<void()>)
        { add ("batch " + juce::String (static_cast<int> (items.size()))); };
        t.enqueueCustom = [this] (const std::vector<juce::File>& files, const juce::String&, std::function<void()>)
        { add ("customBatch " + juce::String (static_cast<int> (files.size()))); };
        return t;
    }

    void add (const juce::String& line)
    {
        std::lock_guard guard (mutex);
        lines.add (line);
    }

    // Gives back a copy made under the lock, so a test can read the lines while another thread
    // adds more.
    juce::StringArray snapshot()
    {
        std::lock_guard guard (mutex);
        return lines;
    }

    std::mutex mutex;
    juce::StringArray lines;
    std::atomic<bool> saves { true }; // what recordCorrection answers: false as a full disk would
};

class ManualClassification : public test::DrumLibraryFixture
{
protected:
    void SetUp() override
    {
        DrumLibraryFixture::SetUp();
        // The page comes from the base SetUp, so the trainer can only be set after it.
        page_->setClassificationTrainer (trainer_.trainer());
    }

    // The index counts in the page's whole file list, as a tile's index_ does, and is not the
    // tile's place in the view.
    juce::String pathOf (int index) const { return page_->getAllFiles()[index].getFullPathName(); }

    TrainerLog trainer_;
};

// Adds what the job tests need: custom categories that are removed again, and a library whose
// folder is in the tree.
class ClassificationJobs : public ManualClassification
{
protected:
    void TearDown() override
    {
        // The category manager is one shared instance, so a category left behind would still be
        // there for the next test.
        for (const auto& id : customIds_)
            CustomCategoryManager::getInstance().removeCategory (id);
        ManualClassification::TearDown();
    }

    CustomCategory addCustom (const juce::String& name, juce::Colour colour)
    {
        const auto id = CustomCategoryManager::getInstance().addCategory (name, 20.0f, 20000.0f, colour, 5, "Q", DrumCategory::Perc);
        // The id is noted before the lookup, so TearDown removes the category whatever happens
        // later in the test.
        customIds_.push_back (id);
        return *CustomCategoryManager::getInstance().getCategoryById (id);
    }

    /** A library of the files, set up and shown in library mode. */
    juce::File openLibrary (const juce::String& name, std::initializer_list<const char*> files)
    {
        const auto library = makeLibrary (name, files);
        // The folder is stored before the tree is set up, because the tests then expect it as the
        // root's first sub-item. The load comes last and waits for as many files as were named.
        storeLibraryFolders (library.getFullPathName());
        page_->setupFolderTreeView();
        page_->enterLibraryMode();
        loadLibraryAndWait (library, static_cast<int> (files.size()));
        return library;
    }

    std::vector<juce::Uuid> customIds_;
};

TEST_F (ManualClassification, ASnareIsStoredWithItsColourAndTrainedACustomOneIsNotAndAResetDropsIt)
{
    loadAndWait (test::makeOneShotFolder ("manual", 3), 3);
    auto* tile = page_->getTile (0);
    const auto index = tile->index_;
    ASSERT_TRUE (tile->onClassifyOverride_);
    // Goes in through the tile's own callback, so the link between tile and page is tested as
    // well.
    tile->onClassifyOverride_ (index, DrumCategory::Snare, false);
    // An entry is the path, the category number and the colour as a decimal ARGB value, parted by
    // tabs. Snare is 1, and 4278255615 is 0xff00ffff, the colour the tile shows below.
    EXPECT_EQ (storedSetting ("sampleClassifications"), pathOf (index) + "\t1\t4278255615");
    EXPECT_TRUE (tile->isManual_);
    EXPECT_EQ (tile->waveformColour_.getARGB(), 0xff00ffffu);
    // The setting is stored by the time the call returns, but the training call comes from another
    // thread and has to be waited for.
    ASSERT_TRUE (pumpUntil ([&] { return trainer_.snapshot().size() == 1; }));
    EXPECT_EQ (trainer_.snapshot()[0], "record " + tile->file_.getFileName() + " 1");

    // Custom keeps the tile's colour (its menu set it) and trains nothing; Other trains nothing either.
    auto* second = page_->getTile (1);
    second->waveformColour_ = juce::Colour (0xff123456);
    page_->applyManualClassification (second->index_, DrumCategory::Custom, false);
    page_->applyManualClassification (page_->getTile (2)->index_, DrumCategory::Other, false);
    EXPECT_TRUE (storedSetting ("sampleClassifications").contains (pathOf (second->index_) + "\t8\t" + juce::String (0xff123456u)));
    // Gives an unwanted training call time to arrive; without the wait the count would be checked
    // too early to prove anything.
    pumpMessages (50);
    EXPECT_EQ (trainer_.snapshot().size(), 1);

    // The last argument asks for a reset: the entry goes although a category is passed with it.
    page_->applyManualClassification (index, DrumCategory::Snare, true);
    EXPECT_FALSE (storedSetting ("sampleClassifications").contains (pathOf (index)));
    EXPECT_FALSE (tile->isManual_);
    EXPECT_EQ (tile->waveformColour_.getARGB(), 0xff00ffffu); // until the folder is analysed again
    page_->applyManualClassification (99, DrumCategory::Kick, false); // outside the list: nothing
}

// Fails on the old code: neither the classification nor its training sample said that it was not saved.
TEST_F (ManualClassification, AClassificationAndItsTrainingSampleThatCannotBeSavedGiveOneMessage)
{
    loadAndWait (test::makeOneShotFolder ("unsaved", 1), 1);
    // Looks the window up afresh at each call, because the pointer is no longer valid once the
    // window has closed. Other modal windows are passed over by name.
    const auto alert = [] () -> juce::AlertWindow*
    {
        auto* modal = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal->getNumModalComponents(); ++i)
            if (auto* window = dynamic_cast<juce::AlertWindow*> (modal->getModalComponent (i)); window != nullptr
                && window->getName() == "Save Failed")
                return window;
        return nullptr;
    };
    test::AlertRecorder alerts;
    juce::LookAndFeel::setDefaultLookAndFeel (&alerts);
    // Declared after the recorder and so destroyed before it: the default look-and-feel is taken
    // back while the recorder still exists, also when an ASSERT leaves the test early.
    struct Reset
    {
        ~Reset() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    } reset;
    // Both saves fail in this test: the trainer answers false and the settings hook refuses to
    // write.
    trainer_.saves = false;
    SettingsTestHooks::allowSave = [] (const juce::File&) { return false; };
    page_->applyManualClassification (page_->getTile (0)->index_, DrumCategory::Snare, false);
    // The hook is shared by all settings saves, so it is taken away right after the one call that
    // should fail.
    SettingsTestHooks::allowSave = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return trainer_.snapshot().size() == 1 && alert() != nullptr; }));
    alert()->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([&] { return alert() == nullptr; }));
    // Leaves time for a second message to open, so that finding exactly one recorded means
    // something.
    pumpMessages (200);
    EXPECT_EQ (alerts.messages, juce::StringArray ("The classification could not be written to your per-user folder "
                                                   "(Tobrix5.settings, ml_training_data.json). It stays in use until "
                                                   "the program closes."))
        << "the training sample adds no second message";
    EXPECT_TRUE (page_->getTile (0)->isManual_) << "in use until the program closes";
}

TEST_F (ManualClassification, StoredClassificationsLoadOnceAndFolderColoursComeBackWithoutSamples)
{
    const auto folder = makeTempFolder ("colouredRoot");
    storeLibraryFolders (folder.getFullPathName());
    updateSettings (".settings", [&] (juce::PropertiesFile& s)
                    {
                        // The first entry is complete: category 0 is Kick and 4294901862 is
                        // 0xffff0066. The second has no colour field and is expected to be left
                        // out.
                        s.setValue ("sampleClassifications", "/gone/a.wav\t0\t4294901862|/gone/short.wav\t2");
                        s.setValue ("folderClassifications", folder.getFullPathName() + "\t4278255615");
                    });
    // The old page goes and a new one is built after the settings were written, so what the new
    // page knows was loaded from them.
    page_.reset();
    page_ = std::make_unique<SampleBrowserPage> (InstanceServices::fromLocator());
    EXPECT_EQ (page_->manuallyClassifiedPaths_, std::set<juce::String> { "/gone/a.wav" });
    EXPECT_EQ (page_->manualCategoryOverridesByPath_.at ("/gone/a.wav"), DrumCategory::Kick);
    EXPECT_EQ (page_->eqWaveColorsByPath_.at ("/gone/a.wav").getARGB(), 0xffff0066u);
    ASSERT_NE (page_->getLibraryRootItem(), nullptr);
    auto* item = dynamic_cast<FolderTreeItem*> (page_->getLibraryRootItem()->getSubItem (0));
    ASSERT_NE (item, nullptr);
    EXPECT_EQ (item->getColour().getARGB(), 0xff00ffffu);

    updateSettings (".settings", [] (juce::PropertiesFile& s) { s.setValue ("sampleClassifications", "/other.wav\t1\t1"); });
    page_->setupFolderTreeView(); // loads again only the first time
    EXPECT_EQ (page_->manuallyClassifiedPaths_.count ("/other.wav"), 0u);

    // Two colours mean no colour: the grey 0xff808080 and one with alpha 0. Each must remove the
    // folder's entry and not be stored. The grey of a folder reset, 0xff888888, is a different
    // value and does stay in the map.
    for (const auto removing : { juce::Colour (0xff808080), juce::Colour (0x00ff0000) })
    {
        page_->setFolderCategoryColour (folder.getFullPathName(), juce::Colour (0xffff9966));
        EXPECT_EQ (page_->getFolderColours().count (folder.getFullPathName()), 1u);
        page_->setFolderCategoryColour (folder.getFullPathName(), removing);
        EXPECT_EQ (page_->getFolderColours().count (folder.getFullPathName()), 0u);
    }
    page_->saveClassifications();
    EXPECT_EQ (storedSetting ("folderClassifications"), "");
}

TEST_F (ClassificationJobs, ASelectionClassifiedAsKickKeepsItsAnalysedColoursAndAutoRemovesManualState)
{
    loadAndWait (test::makeOneShotFolder ("selectionJob", 5), 5);
    // The analysis has to be over first, as its colours are what the job is expected to keep.
    waitForAnalysisEnd();
    const std::vector<int> chosen { page_->getTile (0)->index_, page_->getTile (1)->index_, page_->getTile (2)->index_ };
    // One of the three is already a Snare, so the job also has to replace an earlier manual
    // choice.
    page_->applyManualClassification (chosen[0], DrumCategory::Snare, false);
    for (const auto index : chosen)
        page_->setTileSelected (index, true);

    page_->classifySelectedSamples (DrumCategory::Kick);
    // The progress window is only expected where there is a display to show it on.
    if (test::hasDisplay())
    {
        EXPECT_NE (page_->getClassifyWindow(), nullptr);
    }
    ASSERT_TRUE (pumpUntil ([&] { return page_->getClassificationJobsApplied() == 1; }));
    ASSERT_TRUE (pumpUntil ([&] { return page_->getClassifyWindow() == nullptr; }));
    DrumAnalyzer analyser;
    for (const auto index : chosen)
    {
        const auto path = pathOf (index);
        EXPECT_EQ (page_->manualCategoryOverridesByPath_.at (path), DrumCategory::Kick);
        // The expected colour comes from analysing the same file again here, so this holds only
        // while the analysis gives the same result for the same file.
        EXPECT_EQ (page_->eqWaveColorsByPath_.at (path), analyser.analyzeFile (juce::File (path)).colour);
        EXPECT_NE (page_->eqWaveColorsByPath_.at (path).getARGB(), getDrumCategoryColour (DrumCategory::Kick).getARGB());
    }
    EXPECT_TRUE (page_->getTile (0)->isManual_);
    EXPECT_EQ (page_->getTile (0)->category_, 0);
    // A selection is trained file by file, one line each, unlike a folder, which gives a single
    // batch line.
    ASSERT_TRUE (pumpUntil ([&] { return trainer_.snapshot().size() == 4; })); // the single Snare and three Kicks

    // For a selection, Other hands the files back to the automatic result: the manual paths and
    // the stored entries are emptied.
    page_->classifySelectedSamples (DrumCategory::Other);
    ASSERT_TRUE (pumpUntil ([&] { return page_->getClassificationJobsApplied() == 2; }));
    EXPECT_TRUE (page_->manuallyClassifiedPaths_.empty());
    EXPECT_EQ (storedSetting ("sampleClassifications"), "");
    EXPECT_FALSE (page_->getTile (0)->isManual_);
    EXPECT_EQ (page_->getTile (0)->category_, 7);

    page_->deselectAll();
    test::LogCapture log;
    page_->classifySelectedSamples (DrumCategory::Kick);
    EXPECT_TRUE (log.contains ("classifySelectedSamples: no samples selected"));
}

TEST_F (ClassificationJobs, AFolderAsCustomReachesTheFilterBarForEveryFileOfTheFolderVisibleOrNot)
{
    const auto library = makeLibrary ("customFolder", {});
    // Even numbers go into Sub and every third name ends in capitals: 0 gives Sub/h0.WAV, 1 gives
    // h1.wav. With 24 files and 20 tiles, four files have no tile and can only be checked through
    // the filter bar and the maps.
    for (int i = 0; i < 24; ++i)
        test::writeAudioFile (library.getChildFile (juce::String (i % 2 == 0 ? "Sub/" : "") + "h" + juce::String (i) + (i % 3 == 0 ? ".WAV" : ".wav")),
                              test::makeSine (220.0, 8000.0, 0.02), 8000.0);
    const auto custom = addCustom ("Glitch", juce::Colour (0xff3366aa));
    page_->enterLibraryMode();
    loadLibraryAndWait (library, 24);
    // Waits for a settled page, so that no analysis is still running when the job's colours are
    // compared.
    ASSERT_TRUE (pumpUntil ([&] { return ! page_->isAnalysisRunning() && page_->getFilterBar()->getSamples().size() == 24u; }, 10000));
    EXPECT_EQ (page_->getNumTiles(), 20);

    page_->classifyFolderAsCustom (library, custom);
    ASSERT_TRUE (pumpUntil ([&] { return page_->getClassificationJobsApplied() == 1; }));
    const auto& entries = page_->getFilterBar()->getSamples();
    for (int i = 0; i < 24; ++i)
    {
        EXPECT_EQ (entries.at (i).colour, custom.color) << i;
        // 8 is the number of Custom, the same one that is stored for a single tile.
        EXPECT_EQ (entries.at (i).mlCategory, 8) << i;
        EXPECT_EQ (page_->manualCategoryOverridesByPath_.at (pathOf (i)), DrumCategory::Custom);
    }
    EXPECT_EQ (page_->getFolderColours().at (library.getFullPathName()), custom.color);
    EXPECT_TRUE (page_->getTile (0)->isManual_);
    EXPECT_EQ (trainer_.snapshot(), juce::StringArray ("customBatch 24"));
}

TEST_F (ClassificationJobs, AFolderAsKickTrainsInOneBatchAndAResetGivesTheFolderGrey)
{
    const auto library = openLibrary ("kickFolder", { "A.WAV", "b.Flac", "deep/c.aif" });

    // Menu result 101 classifies the folder as Kick, and 100 further down resets it.
    page_->handleLibraryMenuResult (101, library);
    ASSERT_TRUE (pumpUntil ([&] { return page_->getClassificationJobsApplied() == 1; }));
    EXPECT_EQ (page_->manuallyClassifiedPaths_.size(), 3u);
    EXPECT_EQ (trainer_.snapshot(), juce::StringArray ("batch 3"));
    // The same item is read again after the reset, so the tree has to recolour it in place and not
    // rebuild it.
    auto* item = dynamic_cast<FolderTreeItem*> (page_->getLibraryRootItem()->getSubItem (0));
    EXPECT_EQ (item->getColour(), getDrumCategoryColour (DrumCategory::Kick));
    // The background save writes both keys.
    ASSERT_TRUE (pumpUntil ([&] { return storedSetting ("sampleClassifications").contains ("\t0\t"); }));

    page_->handleLibraryMenuResult (100, library);
    ASSERT_TRUE (pumpUntil ([&] { return page_->getClassificationJobsApplied() == 2; }));
    EXPECT_TRUE (page_->manuallyClassifiedPaths_.empty());
    // A reset keeps the folder in the map with a grey of its own; 4287137928 in the settings is
    // that same 0xff888888.
    EXPECT_EQ (page_->getFolderColours().at (library.getFullPathName()).getARGB(), 0xff888888u);
    EXPECT_EQ (item->getColour().getARGB(), 0xff888888u);
    EXPECT_EQ (trainer_.snapshot().size(), 1); // a reset trains nothing
    ASSERT_TRUE (pumpUntil ([&] { return storedSetting ("folderClassifications").contains ("\t4287137928"); }));

    test::LogCapture log;
    page_->classifyFolder (makeTempFolder ("noAudio"), DrumCategory::Kick);
    ASSERT_TRUE (pumpUntil ([&] { return log.contains ("[SampleBrowserPage] [BG] No files to classify"); }));
    // The empty folder's job ends with a log line. The short pump would let a wrongly applied
    // result through, and the count must still be 2.
    pumpMessages (30);
    EXPECT_EQ (page_->getClassificationJobsApplied(), 2);
}

TEST_F (ClassificationJobs, AResultArrivingAfterThePageIsGoneIsDropped)
{
    loadAndWait (test::makeOneShotFolder ("goneJob", 4), 4);
    page_->selectAllInList();
    page_->classifySelectedSamples (DrumCategory::Snare);
    page_->classifyFolder (page_->getCurrentFolder(), DrumCategory::HiHat);
    // No messages are pumped between starting the two jobs and destroying the page, so their
    // results can only be delivered once it is gone.
    page_.reset();
    // Lets results that were already posted arrive; the wait after it covers the threads still at
    // work.
    pumpMessages (300);
    EXPECT_TRUE (waitForDetachedJobs (5000));
    EXPECT_EQ (storedSetting ("sampleClassifications"), "");
}

TEST_F (ClassificationJobs, ClearingInTheLearningPanelReachesTheOpenPageSoNoClassificationComesBack)
{
    const auto library = openLibrary ("clearedFolder", { "a.wav", "b.wav", "c.wav" });
    const auto first = page_->getTile (0)->index_;
    const auto second = page_->getTile (1)->index_;
    const auto third = page_->getTile (2)->index_;
    // Fills all that a clear has to empty: two tile classifications, a folder colour and the
    // stored form of both.
    page_->applyManualClassification (first, DrumCategory::Snare, false);
    page_->applyManualClassification (second, DrumCategory::Kick, false);
    page_->setFolderCategoryColour (library.getFullPathName(), getDrumCategoryColour (DrumCategory::Kick));
    page_->saveClassifications();
    ASSERT_TRUE (storedSetting ("sampleClassifications").contains (pathOf (first)));
    ASSERT_TRUE (storedSetting ("folderClassifications").isNotEmpty());

    // The clear is given only the bus and not the page. If the page kept its own maps, its next
    // save would write the old entries back.
    learningData::clearManualClassifications (ServiceLocator::getBus());
    EXPECT_FALSE (openSettings (".settings")->containsKey ("sampleClassifications"));
    EXPECT_TRUE (page_->manuallyClassifiedPaths_.empty());
    EXPECT_TRUE (page_->manualCategoryOverridesByPath_.empty());
    EXPECT_TRUE (page_->getFolderColours().empty());
    EXPECT_FALSE (page_->getTile (0)->isManual_);
    auto* item = dynamic_cast<FolderTreeItem*> (page_->getLibraryRootItem()->getSubItem (0));
    ASSERT_NE (item, nullptr);
    // Alpha 0 means that the item has no colour of its own.
    EXPECT_EQ (item->getColour().getAlpha(), 0);

    // The page's next save holds only what was classified after the clear.
    page_->applyManualClassification (third, DrumCategory::HiHat, false);
    EXPECT_EQ (storedSetting ("sampleClassifications"),
               pathOf (third) + "\t2\t" + juce::String (getDrumCategoryColour (DrumCategory::HiHat).getARGB()));
    EXPECT_EQ (storedSetting ("folderClassifications"), "");
}

TEST_F (ClassificationJobs, ABackgroundSaveAskedForBeforeAClearWritesNothing)
{
    const auto library = openLibrary ("pendingSave", { "a.wav", "b.wav" });

    // Another writer holds the settings file, so the folder job's background save waits behind it.
    std::promise<void> release;
    // One promise tells the test that the writer is inside the settings update, the other tells
    // the writer to leave it.
    std::promise<void> holding;
    std::thread writer ([&]
                        {
                            updateSettings (".settings", [&] (juce::PropertiesFile&)
                                            {
                                                holding.set_value();
                                                // The wait is limited, so the writer lets go of the
                                                // file after ten seconds even if release is never
                                                // set.
                                                release.get_future().wait_for (std::chrono::seconds (10));
                                            });
                        });
    // The job may start only once the writer holds the file, or its save could get through first.
    holding.get_future().wait();
    page_->classifyFolder (library, DrumCategory::Kick);
    // The result is kept and asserted after the join: an ASSERT here would return while the thread
    // is still joinable, and destroying it then ends the whole program.
    const auto applied = pumpUntil ([&] { return page_->getClassificationJobsApplied() == 1; });
    // Has to come before the release, while the save is still waiting; that order is what the test
    // is about.
    page_->forgetManualClassifications();
    release.set_value();
    writer.join();
    ASSERT_TRUE (applied);

    // The late save has to be finished before the settings are read, or the check could pass too
    // early.
    EXPECT_TRUE (waitForDetachedJobs (5000));
    EXPECT_EQ (storedSetting ("sampleClassifications"), "");
    EXPECT_EQ (storedSetting ("folderClassifications"), "");
}

} // namespace
} // namespace tx5
