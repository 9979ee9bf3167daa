/*
 * Covers the variation features of the browser page: opening the grid of generated variations for
 * a tile, choosing an engine, putting a variation in an original's place, and the options dialog
 * that stores the settings. In the grid tests a button click makes the page publish a request on
 * bus_; a test service answers on the same bus, and the grid fills while messages are pumped. The
 * replacement tests call the page directly and compare bytes, modes and file counts on disk. The
 * dialog tests need neither page nor bus, only a settings file in a temporary folder.
 */
#include "pages/browser/VariationOptionsDialog.h"

#include "BrowserPageTestSupport.h"
#include "VariationTestService.h"
#include "core/CheckedFileOutputStream.h"
#include "core/InstanceServices.h"
#include "core/ServiceLocator.h"
#include "support/BlockingFiles.h"
#include "support/LogCapture.h"

#include <sys/stat.h>

namespace tx5
{
namespace
{

/** Presses the button and lets its posted click run. */
void click (juce::Button& button)
{
    button.triggerClick();
    // The press may not have started when this first looks, so the wait can end at once and its
    // result is ignored; the extra pump gives the posted click time to run.
    test::pumpUntil ([&] { return ! button.isDown(); }, 200);
    test::pumpMessages (10);
}

// Adds to the page fixture a service that answers variation requests, an echo of engine choices,
// and dialogs that record their text instead of opening a window.
class BrowserVariationFixture : public test::BrowserPageFixture
{
protected:
    void SetUp() override
    {
        BrowserPageFixture::SetUp();
        service_ = std::make_unique<test::VariationTestService> (bus_);
        // Stands in for the variation service's echo of an engine choice.
        echoId_ = bus_.subscribe ("tx5.variation.engine.changed", [this] (const juce::var& payload)
        {
            auto* echo = new juce::DynamicObject();
            echo->setProperty ("sampleIndex", payload["sampleIndex"]);
            echo->setProperty ("engine", payload["engine"]);
            echo->setProperty ("regenerating", true);
            // The echo goes out under a name of its own, ending in .ui, so it does not set off
            // this subscription again.
            bus_.publish ("tx5.variation.engine.changed.ui", juce::var (echo));
        });
        // The page's boxes answer here, so no alert window is left behind.
        LibraryDialogs dialogs;
        dialogs.showWarning = [this] (const juce::String& title, const juce::String& message) { warnings_.add (title + ": " + message); };
        dialogs.askToReplace = [this] (const juce::String& title, const juce::String& message, std::function<void (bool)> answered)
        {
            questions_.add (title + ": " + message);
            // The question is only stored. A test gives the answer later by calling
            // pendingReplace_, so it can check the wording and the files in between.
            pendingReplace_ = std::move (answered);
        };
        page_->setLibraryDialogs (std::move (dialogs));
    }

    void TearDown() override
    {
        // The service and the echo use bus_ and this fixture, so both go before the base takes its
        // part down.
        service_.reset();
        bus_.unsubscribe ("tx5.variation.engine.changed", echoId_);
        BrowserPageFixture::TearDown();
    }

    // Takes a position on the page. A tile's index_ is its place in getAllFiles(), and the two
    // need not be equal, so tests read index_ where the page wants a sample.
    SampleBrowserPage::Tile* tileAt (int position) { return page_->getTile (position); }

    // The number of cells is not enough: the placeholders shown while results are awaited number
    // ten as well. Only a first cell that is a real Item shows that results came.
    bool waitForCells (int cells)
    {
        return test::pumpUntil ([&] {
            auto* grid = page_->getVariationGrid();
            return grid != nullptr && grid->getNumCells() == cells
                   && dynamic_cast<VariationExpansionGrid::Item*> (grid->getCell (0)) != nullptr;
        });
    }

    std::unique_ptr<test::VariationTestService> service_;
    std::uint64_t echoId_ = 0;
    juce::StringArray warnings_;
    juce::StringArray questions_;
    std::function<void (bool)> pendingReplace_;
};

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

TEST_F (BrowserVariationFixture, VButtonExpandsDimsOthersPlacesTheGridAndUpArrowCloses)
{
    loadAndWait (test::makeOneShotFolder ("varexpand", 12), 12, true);
    auto* tile = tileAt (6); // row 1: the grid sits two rows down
    const auto index = tile->index_;
    click (tile->getVariationButton());
    test::pumpMessages (5);

    auto* grid = page_->getVariationGrid();
    ASSERT_NE (grid, nullptr);
    EXPECT_EQ (page_->getExpandedIndex(), index);
    EXPECT_TRUE (grid->isVisible());
    EXPECT_EQ (grid->getParentComponent(), page_.get());
    // Everything but the expanded tile is dimmed, and only that tile shows its regenerate button
    // and engine dots. Comparing index_ with the expanded index checks both sides in one pass.
    for (int p = 0; p < page_->getNumTiles(); ++p)
    {
        auto* t = tileAt (p);
        EXPECT_EQ (t->dimmed_, t->index_ != index);
        EXPECT_EQ (t->getRegenerateButton().isVisible(), t->index_ == index);
        EXPECT_EQ (t->getEngineDot (0).isVisible(), t->index_ == index);
    }

    const auto requests = service_->requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ ((int) requests[0]["sampleIndex"], index);
    EXPECT_EQ (requests[0]["samplePath"].toString(), page_->getAllFiles()[index].getFullPathName());
    EXPECT_EQ (requests[0]["engine"].toString(), "dynamic");
    EXPECT_EQ ((int) requests[0]["count"], 10);

    ASSERT_TRUE (waitForCells (10));
    service_->joinAll();
    EXPECT_EQ (grid->getNumCached(), 10u);

    const auto viewport = page_->getTileViewport().getBounds();
    const auto th = tileAt (0)->getHeight();
    const auto cw = tileAt (0)->getWidth();
    // The grid may still be sliding into place, so its final bounds are asked of the animator, not
    // read from the grid.
    const auto target = juce::Desktop::getInstance().getAnimator().getComponentDestination (grid);
    // Rows are th + 3 apart and five tiles wide. With tiles 100 by 100 and the viewport at 0, 0
    // the grid lands at y = 2 * 103 - 15 = 191, is 518 wide and 2 * 103 + 21 = 227 high.
    EXPECT_EQ (target, juce::Rectangle<int> (viewport.getX(), viewport.getY() + 2 * (th + 3) - 15, 5 * cw + 18,
                                             2 * (th + 3) + 21));

    // A cell's click plays it from the grid's memory.
    {
        test::LogCapture logs;
        const auto file = static_cast<VariationExpansionGrid::Item*> (grid->getCell (2))->getFile();
        grid->onItemClicked_ (file);
        EXPECT_TRUE (logs.contains ("[VARCACHE] play: " + file.getFullPathName()));
    }

    EXPECT_TRUE (page_->keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (page_->getExpandedIndex(), -1);
    EXPECT_FALSE (grid->isVisible());
    for (int p = 0; p < page_->getNumTiles(); ++p)
        EXPECT_FALSE (tileAt (p)->dimmed_);
    // With nothing expanded the key is not consumed, so it stays free for other handlers.
    EXPECT_FALSE (page_->keyPressed (juce::KeyPress (juce::KeyPress::upKey)));

    // The "V" toggles: open, then closed again by the same tile.
    click (tile->getVariationButton());
    EXPECT_TRUE (grid->isVisible());
    click (tile->getVariationButton());
    EXPECT_FALSE (grid->isVisible());
    EXPECT_EQ (page_->getExpandedIndex(), -1);
}

TEST_F (BrowserVariationFixture, ResultsForASampleNoLongerExpandedAreDropped)
{
    loadAndWait (test::makeOneShotFolder ("vardrop", 4), 4, true);
    // With the service silent the grid keeps its placeholders, and the test can send the result
    // itself after the expansion has closed.
    service_->answer = false;
    click (tileAt (0)->getVariationButton());
    // Using the session's real id means that the message is dropped because the session ended, not
    // because the id is unknown.
    const auto session = service_->requests().at (0)["sessionId"].toString();
    page_->closeVariationExpansion();

    auto* ready = new juce::DynamicObject();
    ready->setProperty ("sessionId", session);
    ready->setProperty ("files", juce::Array<juce::var> { "/nonexistent/v1.wav" });
    bus_.publish ("tx5.variation.ready", juce::var (ready));
    test::pumpMessages (30);
    // The message lists one file, so ten cells that are not Items mean it was not taken in.
    EXPECT_EQ (page_->getVariationGrid()->getNumCells(), 10); // still the placeholders, hidden
    EXPECT_EQ (dynamic_cast<VariationExpansionGrid::Item*> (page_->getVariationGrid()->getCell (0)), nullptr);
}

TEST_F (BrowserVariationFixture, EnlargingTheSequencerClosesTheGrid)
{
    loadAndWait (test::makeOneShotFolder ("varseq", 3), 3, true);
    click (tileAt (2)->getVariationButton());
    ASSERT_TRUE (page_->getVariationGrid()->isVisible());
    page_->getStepSequencer()->onCollapsedChanged (true);
    EXPECT_EQ (page_->getExpandedIndex(), -1);
    EXPECT_FALSE (page_->getVariationGrid()->isVisible());
    page_->getStepSequencer()->onCollapsedChanged (false);
}

TEST_F (BrowserVariationFixture, AnErrorOfTheSessionIsShownInTheGrid)
{
    loadAndWait (test::makeOneShotFolder ("varerror", 3), 3, true);
    service_->errorText = "Sample could not be read";
    click (tileAt (1)->getVariationButton());
    ASSERT_TRUE (test::pumpUntil ([&] { return page_->getVariationGrid()->getProgressText() == "Sample could not be read"; }));
    EXPECT_EQ (page_->getVariationGrid()->getNumCells(), 0);
    // An error ends the session: the page has dropped its subscription, so a late result for it
    // finds no listener.
    EXPECT_EQ (bus_.countSubscribers ("tx5.variation.ready"), 0u);
}

TEST_F (BrowserVariationFixture, LoadingAnotherFolderClosesTheExpansionAndForgetsEngines)
{
    loadAndWait (test::makeOneShotFolder ("varlistA", 3), 3, true);
    // The engine is set by sample index, and index 0 means another file after the next load. A
    // choice that survived would colour the wrong sample.
    page_->getEngineColorManager().setEngineForSample (0, 1);
    click (tileAt (0)->getVariationButton());
    ASSERT_TRUE (waitForCells (10));
    loadAndWait (test::makeOneShotFolder ("varlistB", 3), 3, true);
    EXPECT_EQ (page_->getExpandedIndex(), -1);
    EXPECT_FALSE (page_->getVariationGrid()->isVisible());
    for (int p = 0; p < page_->getNumTiles(); ++p)
        EXPECT_FALSE (tileAt (p)->dimmed_);
    // 2 is what a sample without a choice of its own gets, so the 1 set above is gone.
    EXPECT_EQ (page_->getEngineColorManager().getEngineForSample (0), 2);
}

TEST_F (BrowserVariationFixture, EngineChoiceRecoloursAndRegeneratesOnlyTheExpandedTile)
{
    loadAndWait (test::makeOneShotFolder ("varengine", 4), 4, true);
    auto* other = tileAt (1);
    other->getVariationButton().handleMenuResult (3); // "Creative" on a tile that is not expanded
    EXPECT_EQ (other->engineColour_, juce::Colour (0xffff69b4));
    EXPECT_EQ (other->getVariationButton().ringColour_, juce::Colour (0xffff69b4));
    EXPECT_TRUE (other->getEngineDot (1).isMarked());
    // Choosing an engine only stores and shows it while the tile is closed; variations are
    // requested only for the expanded one.
    EXPECT_TRUE (service_->requests().empty());

    auto* tile = tileAt (0);
    click (tile->getVariationButton());
    ASSERT_EQ (service_->requests().size(), 1u);
    click (tile->getEngineDot (2)); // impact
    ASSERT_EQ (service_->requests().size(), 2u);
    EXPECT_EQ (service_->requests()[1]["engine"].toString(), "impact");
    EXPECT_TRUE (tile->getEngineDot (2).isMarked());
    EXPECT_FALSE (tile->getEngineDot (0).isMarked());

    // The regenerate button asks again with the stored engine.
    click (tile->getRegenerateButton());
    ASSERT_EQ (service_->requests().size(), 3u);
    EXPECT_EQ (service_->requests()[2]["engine"].toString(), "impact");
    ASSERT_TRUE (waitForCells (10));
}

TEST_F (BrowserVariationFixture, SettingsChangeSetsTheDefaultForSamplesWithoutAnEngine)
{
    auto* settings = new juce::DynamicObject();
    settings->setProperty ("mutationRate", 0.5);
    settings->setProperty ("defaultEngine", "ddsp_noise");
    bus_.publish ("tx5.variation.settings.changed", juce::var (settings));
    // No sample has been given an engine here, so index 40 shows the default itself; "ddsp_noise"
    // is engine 7.
    EXPECT_EQ (page_->getEngineColorManager().getEngineForSample (40), 7);

    juce::var last;
    const auto id = bus_.subscribe ("tx5.variation.settings.changed", [&] (const juce::var& p) { last = p; });
    page_->publishVariationSettings (0.25, 0.75, false, "creative");
    // The subscriber writes into the local last, so it has to go before last does.
    bus_.unsubscribe ("tx5.variation.settings.changed", id);
    ASSERT_TRUE (last.isObject());
    const auto& props = last.getDynamicObject()->getProperties();
    ASSERT_EQ (props.size(), 4);
    // Properties keep the order in which they were set, so names can be checked by position: the
    // rate first and the engine last of four.
    EXPECT_EQ (props.getName (0).toString(), "mutationRate");
    EXPECT_EQ (props.getName (3).toString(), "defaultEngine");
    EXPECT_EQ (page_->getEngineColorManager().getEngineForSample (41), 1);
}

TEST_F (BrowserVariationFixture, ReplaceOriginalKeepsTheFirstBackupAndRefusesWhatItCannotDoSafely)
{
    const auto folder = test::makeOneShotFolder ("varreplace", 2);
    loadAndWait (folder, 2, true);
    const auto original = page_->getAllFiles()[0];
    const auto firstBytes = bytesOf (original);

    const auto variations = test::makeTempFolder ("varfiles");
    const auto v1 = variations.getChildFile ("v1.wav");
    const auto v2 = variations.getChildFile ("v2.wav");
    test::writeAudioFile (v1, test::makeSine (880.0, 22050.0, 0.1, 1, 0.3f), 22050.0);
    // Twice as long and with two channels, v2 holds four times the audio of v1, 4410 by 2 against
    // 2205 by 1 samples, so the sizes checked later tell them apart.
    test::writeAudioFile (v2, test::makeSine (990.0, 22050.0, 0.2, 2, 0.3f), 22050.0);

    // The question goes through the page's dialogs; only "Replace" replaces.
    page_->expandVariations (0);
    page_->confirmReplaceOriginal (v1);
    const auto name = original.getFileName();
    ASSERT_EQ (questions_.size(), 1);
    EXPECT_EQ (questions_[0], "Replace Original Sample: Replace \"" + name + "\" with selected variation?\nA backup will be saved as \""
                                  + name + ".bak\".");
    ASSERT_TRUE (pendingReplace_);
    // std::exchange empties pendingReplace_ before the answer runs. The later ASSERT_TRUE then
    // proves that a second question was asked and not the first one seen again.
    std::exchange (pendingReplace_, nullptr) (false);
    EXPECT_EQ (bytesOf (original), firstBytes);
    page_->confirmReplaceOriginal (v1);
    ASSERT_TRUE (pendingReplace_);
    std::exchange (pendingReplace_, nullptr) (true);
    page_->closeVariationExpansion();

    const auto backup = original.getSiblingFile (original.getFileName() + ".bak");
    EXPECT_EQ (bytesOf (backup), firstBytes);
    EXPECT_EQ (bytesOf (original), bytesOf (v1));

    ASSERT_TRUE (page_->replaceOriginalWithVariation (v2, original, 0));
    // The backup must still hold the very first original. Writing it anew at the second
    // replacement would store v1 and lose that original.
    EXPECT_EQ (bytesOf (backup), firstBytes);
    EXPECT_EQ (original.getSize(), v2.getSize());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 3); // no stray temporary file
    EXPECT_TRUE (warnings_.isEmpty());

    // A file that is not the sample at that index, a missing or unreadable variation change nothing.
    const auto second = page_->getAllFiles()[1];
    const auto secondBytes = bytesOf (second);
    const auto junk = variations.getChildFile ("junk.wav");
    ASSERT_TRUE (junk.replaceWithText ("not audio"));
    // v1 is a good file and second a real sample, but index 0 belongs to the first sample, so the
    // mismatch alone causes the refusal.
    EXPECT_FALSE (page_->replaceOriginalWithVariation (v1, second, 0));
    EXPECT_FALSE (page_->replaceOriginalWithVariation (variations.getChildFile ("none.wav"), second, 1));
    EXPECT_FALSE (page_->replaceOriginalWithVariation (junk, second, 1));
    EXPECT_EQ (bytesOf (second), secondBytes);
    EXPECT_FALSE (second.getSiblingFile (second.getFileName() + ".bak").exists());

    // A folder or a dangling link under the backup's name is left alone, and so is the original.
    const auto secondBackup = second.getSiblingFile (second.getFileName() + ".bak");
    ASSERT_TRUE (secondBackup.createDirectory());
    EXPECT_FALSE (page_->replaceOriginalWithVariation (v1, second, 1));
    EXPECT_TRUE (secondBackup.isDirectory());
    ASSERT_TRUE (secondBackup.deleteRecursively());
    // gone.wav is never created, so the link dangles. Following it would report that nothing is
    // there and the backup's name would look free, so the check afterwards has to ask for the link
    // itself.
    ASSERT_TRUE (variations.getChildFile ("gone.wav").createSymbolicLink (secondBackup, true));
    EXPECT_FALSE (page_->replaceOriginalWithVariation (v1, second, 1));
    EXPECT_TRUE (secondBackup.isSymbolicLink());
    EXPECT_EQ (bytesOf (second), secondBytes);
    // Three refusals for the wrong index, the missing and the unreadable variation, plus one for
    // the folder and one for the link: five, each with the same warning.
    EXPECT_EQ (warnings_.size(), 5);
    for (const auto& warning : warnings_)
        EXPECT_EQ (warning, "Replace Failed: Could not replace original file.");
}

// An original replaced by a named pipe after it was listed: Replace Original refuses it as a missing one, at once,
// its backup's copy never opening the pipe (the Ogg quality read is checked with the encoder). The watchdog writes into the pipe after the
// bound, so an open that waited ends, late, and the case fails.
TEST_F (BrowserVariationFixture, ReplaceOriginalOfAListedFileReplacedByAPipeRefusesItWithoutWaiting)
{
    const auto folder = test::makeTempFolder ("varpipe");
    const auto original = folder.getChildFile ("loop.wav");
    ASSERT_TRUE (test::writeAudioFile (original, test::makeSine (440.0, 22050.0, 0.2, 2, 0.3f), 22050.0));
    loadAndWait (folder, 1, true);
    const auto variation = test::makeTempFolder ("varpipev").getChildFile ("v.wav");
    ASSERT_TRUE (test::writeAudioFile (variation, test::makeSine (880.0, 22050.0, 0.1), 22050.0));
    // Swapped only after loading, so the page still lists loop.wav as a sample while the path now
    // leads to a pipe.
    ASSERT_TRUE (original.deleteFile());
    ASSERT_TRUE (test::makeFifo (original));
    const test::FifoWatchdog watchdog (original, 3000);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (page_->replaceOriginalWithVariation (variation, original, 0));
    // The bound equals the watchdog's delay: an open that waited could return only after those
    // 3000 ms.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 3000.0);
    EXPECT_EQ (watchdog.unblocked(), 0) << "an open of the pipe waited for its writer";
    EXPECT_EQ (warnings_.joinIntoString ("|"), "Replace Failed: Could not replace original file.");
    EXPECT_FALSE (original.getSiblingFile ("loop.wav.bak").exists());
    EXPECT_TRUE (original.exists()) << "the pipe stays where it was";
}

TEST_F (BrowserVariationFixture, ReplaceOriginalOntoAFullDiskLeavesTheOriginalAndNoBackup)
{
    struct FullDiskReset
    {
        // Clears the static hook however the test ends, so later tests can write again.
        ~FullDiskReset() { CheckedFileOutputStream::fullDiskIn = nullptr; }
    } reset;
    const auto folder = test::makeOneShotFolder ("varfull", 1);
    loadAndWait (folder, 1, true);
    const auto original = page_->getAllFiles()[0];
    const auto before = bytesOf (original);
    const auto variation = test::makeTempFolder ("varfullv").getChildFile ("v.wav");
    test::writeAudioFile (variation, test::makeSine (880.0, 22050.0, 0.1), 22050.0);

    CheckedFileOutputStream::fullDiskIn = [folder] (const juce::File& where) { return where == folder; };
    EXPECT_FALSE (page_->replaceOriginalWithVariation (variation, original, 0));
    EXPECT_EQ (bytesOf (original), before);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no backup, no partial file";
    EXPECT_EQ (warnings_.joinIntoString ("|"), "Replace Failed: Could not replace original file.");

    // With the first original kept, a failed rewrite still leaves the original as it was.
    CheckedFileOutputStream::fullDiskIn = nullptr;
    const auto backup = original.getSiblingFile (original.getFileName() + ".bak");
    // Written by hand while the hook is off, so a first backup already exists. The failure that
    // follows then hits the rewrite of the original and not the making of a backup.
    ASSERT_TRUE (backup.replaceWithData (before.getData(), before.getSize()));
    CheckedFileOutputStream::fullDiskIn = [folder] (const juce::File& where) { return where == folder; };
    EXPECT_FALSE (page_->replaceOriginalWithVariation (variation, original, 0));
    EXPECT_EQ (bytesOf (original), before);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (BrowserVariationFixture, ReplaceOriginalKeepsThePermissionsOfTheOriginalAndItsBackup)
{
    const auto folder = test::makeOneShotFolder ("varmode", 1);
    loadAndWait (folder, 1, true);
    const auto original = page_->getAllFiles()[0];
    // 0600 is narrower than what a new file usually gets, so a copy created without carrying the
    // mode over would be readable by others and fail below.
    ASSERT_EQ (::chmod (original.getFullPathName().toRawUTF8(), 0600), 0);
    const auto variation = test::makeTempFolder ("varmodev").getChildFile ("v.wav");
    test::writeAudioFile (variation, test::makeSine (880.0, 22050.0, 0.1), 22050.0);
    ASSERT_TRUE (page_->replaceOriginalWithVariation (variation, original, 0));
    for (const auto& file : { original, original.getSiblingFile (original.getFileName() + ".bak") })
    {
        struct stat info {};
        ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0600u) << file.getFileName();
    }
}

TEST (ReplaceOriginalFormats, AnAiffOriginalIsWrittenAsAiff)
{
    ServiceRegistry registry;
    EventBus bus;
    // The page takes its services from the locator, so registry and bus must be set before it is
    // made; the inner block destroys the page before shutdown.
    ServiceLocator::initialise (&registry, &bus);
    {
        SampleBrowserPage page { InstanceServices::fromLocator() };
        page.setSize (1200, 900);
        const auto folder = test::makeTempFolder ("varformats");
        test::writeAudioFile (folder.getChildFile ("a.aiff"), test::makeSine (220.0, 44100.0, 0.05), 44100.0, test::FixtureFormat::aiff);
        page.loadFolder (folder, true);
        ASSERT_TRUE (test::pumpUntil ([&] { return page.getAllFiles().size() == 1; }));
        const auto variation = test::makeTempFolder ("varformatsv").getChildFile ("v.wav");
        test::writeAudioFile (variation, test::makeSine (660.0, 44100.0, 0.1), 44100.0);
        {
            const auto file = page.getAllFiles()[0];
            ASSERT_TRUE (page.replaceOriginalWithVariation (variation, file, 0));
            juce::AudioBuffer<float> audio;
            double rate = 0.0;
            ASSERT_TRUE (test::readAudioFile (file, audio, rate));
            // 0.1 s at 44100 Hz is 4410 samples, against 2205 in the file before, so the length
            // shows that the variation went in.
            EXPECT_EQ (audio.getNumSamples(), 4410);
            juce::AiffAudioFormat aiff;
            // The AIFF format is asked directly, so the extension plays no part: WAV data under an
            // .aiff name would give null. The reader takes over the released stream, and true has
            // it deleted if opening fails.
            std::unique_ptr<juce::AudioFormatReader> reader (aiff.createReaderFor (file.createInputStream().release(), true));
            EXPECT_NE (reader, nullptr);
        }
    }
    ServiceLocator::shutdown();
}

// settings_ belongs to the fixture because the dialog is given it by reference, so it outlives
// each dialog made inside a test.
class OptionsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto options = juce::PropertiesFile::Options();
        file_ = test::makeTempFolder ("options").getChildFile ("Tobrix5.settings");
        settings_ = std::make_unique<juce::PropertiesFile> (file_, options);
    }

    juce::File file_;
    std::unique_ptr<juce::PropertiesFile> settings_;
};

TEST_F (OptionsDialogTest, StoredDynamicShowsSimpleAndOkStoresSimpleWithEveryKey)
{
    settings_->setValue ("variationDefaultEngine", "dynamic");
    settings_->setValue ("dynamic_effect_noise", false);
    OptionsComp dialog (nullptr, *settings_);
    EXPECT_EQ (dialog.getEngineCombo().getSelectedId(), 1);
    EXPECT_FALSE (dialog.getEffectToggle (3).getToggleState());
    EXPECT_TRUE (dialog.getEffectToggle (0).getToggleState());
    EXPECT_DOUBLE_EQ (dialog.getReverbMixSlider().getValue(), 0.35);
    dialog.saveSettings();

    // A second PropertiesFile reads from disk, so this checks what was really saved and not what
    // settings_ holds in memory.
    juce::PropertiesFile reread (file_, juce::PropertiesFile::Options());
    EXPECT_EQ (reread.getValue ("variationDefaultEngine"), "simple");
    EXPECT_FALSE (reread.getBoolValue ("dynamic_effect_noise", true));
    for (const auto& effect : OptionsComp::effectKeys)
        EXPECT_TRUE (reread.containsKey (effect.key)) << effect.key;
    for (const auto* key : { "variationMutationRate", "variationPreserveADSR", "impact_reverb_mix", "intelligence_level",
                             "smart_bitcrush", "intelligent_normalization" })
        EXPECT_TRUE (reread.containsKey (key)) << key;
}

TEST_F (OptionsDialogTest, VisibilityFollowsTheEngineAndTheAdvancedButton)
{
    OptionsComp dialog (nullptr, *settings_);
    struct Case { int item; int firstVisible, lastVisible; bool intelligence; };
    // The three ranges split the 22 toggles without gap or overlap: 13, 3 and 6 of them.
    const Case cases[] = { { 1, 0, 12, true }, { 2, 13, 15, true }, { 3, 16, 21, false } };
    EXPECT_FALSE (dialog.getIntelligenceSlider().isVisible());
    click (dialog.getShowAdvancedButton());
    EXPECT_EQ (dialog.getShowAdvancedButton().getButtonText(), "Hide Advanced");
    for (const auto& c : cases)
    {
        // Synchronous notification runs the change handler before the next line, so visibility can
        // be read at once.
        dialog.getEngineCombo().setSelectedId (c.item, juce::sendNotificationSync);
        for (int i = 0; i < 22; ++i)
            EXPECT_EQ (dialog.getEffectToggle (i).isVisible(), i >= c.firstVisible && i <= c.lastVisible) << c.item << " " << i;
        EXPECT_EQ (dialog.getIntelligenceToggle (0).isVisible(), c.intelligence);
        EXPECT_EQ (dialog.getShowAdvancedButton().isVisible(), c.intelligence);
        EXPECT_EQ (dialog.getReverbMixSlider().isVisible(), c.item == 3);
        EXPECT_TRUE (dialog.getIntelligenceSlider().isVisible()); // stays once shown
        EXPECT_TRUE (dialog.getSmartToggle (3).isVisible());
    }
}

TEST_F (OptionsDialogTest, ImpactSnapshot)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << "no display";
    // Stored before the dialog is built, as the combo already shows the engine after construction;
    // "impact" is its item 3.
    settings_->setValue ("variationDefaultEngine", "impact");
    OptionsComp dialog (nullptr, *settings_);
    EXPECT_EQ (dialog.getEngineCombo().getSelectedId(), 3);
    const auto shot = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("variation_options_impact.png");
    EXPECT_TRUE (test::saveSnapshot (dialog, shot));
}

} // namespace
} // namespace tx5
