/*
 * Opens the plug-in's window over a real processor, hands an edited sample to the browser, closes
 * the window and checks that a second window still gives the edit everywhere the sample is used.
 * The fixture keeps one processor alive across both windows, so whatever the second window knows
 * has to come from that processor or from disk. Window work finishes on the message thread and in
 * detached jobs, so the test pumps messages until a condition holds before it reads a result. Each
 * close also waits for the jobs to drain, before the next window opens.
 */
#include "plugin/TX5AudioProcessorEditor.h"

#include "audio/SamplePreviewCache.h"
#include "core/DetachedJobs.h"
#include "core/platform/UserFolders.h"
#include "core/root/RootComponent.h"
#include "editor/WaveEditorView.h"
#include "pages/browser/BrowserSequencerRows.h"
#include "pages/browser/SampleBrowserPage.h"
#include "pages/browser/SampleBrowserTile.h"
#include "plugin/TX5AudioProcessor.h"
#include "support/AudioFixtures.h"
#include "support/BrowserTileClicks.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

using test::pumpUntil;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** One instance whose window the test opens and closes, over a folder of three one-shots. */
class TX5AudioProcessorEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor_.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor_.prepareToPlay (sampleRate, blockSize);
        folder_ = test::makeTempFolder ("plugin_edits");
        // Writes hit_0.wav to hit_2.wav at 200, 300 and 400 Hz. Each lasts 0.05 s, which is 2205
        // frames at 44100 Hz, the same length as the edit made later, so length alone can't tell
        // an edit from its original.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (test::writeAudioFile (folder_.getChildFile ("hit_" + juce::String (i) + ".wav"),
                                               test::makeSine (200.0 + 100.0 * i, sampleRate, 0.05, 2), sampleRate));
    }

    void TearDown() override
    {
        // The editor goes while its processor still exists, and the jobs it started are drained
        // before the shared settings file is changed.
        editor_.reset();
        ASSERT_TRUE (pumpUntil ([] { return waitForDetachedJobs (0); }, 5000));
        // The kit export adds its folder to the drum library.
        updateSettings (".settings", [] (juce::PropertiesFile& settings) { settings.removeValue ("libraryFolders"); });
    }

    /** Opens the window: its root component and pages are built. */
    SampleBrowserPage& openWindow()
    {
        editor_.reset (processor_.createEditor());
        // The root component is built when the editor gets a window, so getRootComponent() is read
        // after this call and not before.
        editor_->addToDesktop (0);
        auto* root = static_cast<TX5AudioProcessorEditor&> (*editor_).getRootComponent();
        EXPECT_NE (root, nullptr);
        root_ = root;
        return *dynamic_cast<SampleBrowserPage*> (root->getPage (RootComponent::browserPage));
    }

    void closeWindow()
    {
        // Destroying the editor also ends the root component that root_ points at. References from
        // openWindow(), such as the browser page, must not be used past this point.
        editor_.reset();
        root_ = nullptr;
        // A timeout of 0 makes each check a poll, so messages keep being delivered between checks
        // for jobs that finish on the message thread.
        EXPECT_TRUE (pumpUntil ([] { return waitForDetachedJobs (0); }, 5000));
    }

    // Listing counts as finished when all three hold: the three files are known, no progressive
    // build is running and each file has its tile. Checking the file count alone could pass before
    // the tiles exist.
    static bool listsFolder (const SampleBrowserPage& browser)
    {
        return browser.getAllFiles().size() == 3 && ! browser.isProgressiveBuildActive() && browser.getNumTiles() == 3;
    }

    // Searches by file, so callers need not assume that tile order matches file order. Gives null
    // when no tile shows the sample.
    static SampleBrowserPage::Tile* tileOf (SampleBrowserPage& browser, const juce::File& sample)
    {
        for (int i = 0; i < browser.getNumTiles(); ++i)
            if (auto* tile = browser.getTile (i); tile->file_ == sample)
                return tile;
        return nullptr;
    }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        return bytes;
    }

    /** The only file an export left in the folder. */
    static juce::File onlyFileIn (const juce::File& folder)
    {
        const auto files = folder.findChildFiles (juce::File::findFiles, false);
        EXPECT_EQ (files.size(), 1) << folder.getFullPathName();
        // A count other than one has already failed the expectation above; the empty File avoids
        // calling getFirst() on an empty result.
        return files.isEmpty() ? juce::File() : files.getFirst();
    }

    TX5AudioProcessor processor_;
    // Declared after processor_, so it is destroyed first even if TearDown() did not reset it.
    std::unique_ptr<juce::AudioProcessorEditor> editor_;
    // Not owned: it belongs to editor_ and is valid between openWindow() and closeWindow().
    RootComponent* root_ = nullptr;
    juce::File folder_;
};

// An edit handed back, the window closed and opened again: the folder the root lists again, the tile, a
// click, both exports and the row the "stepSequencer" binding restores all give the edit.
TEST_F (TX5AudioProcessorEditorTest, ClosingTheWindowKeepsEveryEdit)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    juce::File sample;
    juce::File edited;
    juce::AudioBuffer<float> edit (2, 2205); // constant levels, unlike any hit's sine
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (edit.getWritePointer (c), 0.25f * (float) (c + 1), edit.getNumSamples());
    {
        // The scope ends the browser reference before the window closes, since the page it refers
        // to goes with the window.
        auto& browser = openWindow();
        browser.loadFolder (folder_, true);
        ASSERT_TRUE (pumpUntil ([&] { return listsFolder (browser); }));
        const int index = 1;
        sample = browser.getAllFiles()[index];
        browser.getStepSequencer()->assignSampleToRow (0, sample);

        auto& editorPage = *dynamic_cast<WaveEditorView*> (root_->getPage (RootComponent::juceEditorPage));
        ASSERT_TRUE (editorPage.onEditsApplied);
        // Calls the callback directly with the buffer, the sample's path and its index, in place
        // of a user applying an edit in the wave editor page.
        editorPage.onEditsApplied (edit, sample.getFullPathName(), index);
        edited = browser.getEditedFile (index);
        ASSERT_TRUE (edited.existsAsFile());
        ASSERT_EQ (browser.getStepSequencer()->getRowPlayFile (0), edited);
    }
    closeWindow();

    auto& browser = openWindow();
    // No loadFolder() here: the new window has to find and list the folder by itself.
    ASSERT_TRUE (pumpUntil ([&] { return listsFolder (browser) && browser.getCurrentFolder() == folder_; }));
    // The index is looked up again by file, so the checks don't depend on both windows listing the
    // files in the same order.
    const auto index = browser.getAllFiles().indexOf (sample);
    ASSERT_GE (index, 0);
    EXPECT_EQ (browser.getEditedFile (index), edited);
    auto* tile = tileOf (browser, sample);
    ASSERT_NE (tile, nullptr);
    EXPECT_EQ (tile->getDisplayFile(), edited);

    // The restored row keeps the sample's path and plays the edit.
    auto& sequencer = *browser.getStepSequencer();
    ASSERT_TRUE (pumpUntil ([&] { return sequencer.getRowFile (0) == sample; }));
    EXPECT_EQ (sequencer.getRowPlayFile (0), edited);
    // The pattern built next is handed this cache, so the edit has to be in it first or row 0
    // could have no sample.
    ASSERT_TRUE (pumpUntil ([&] { return browser.getPreviewCache()->isCached (edited); }));
    const auto pattern = buildSequencerPattern (sequencer, browser.getPreviewCache());
    ASSERT_FALSE (pattern.rows.empty());
    ASSERT_NE (pattern.rows[0].sample, nullptr);
    // Channel 1 of the edit was filled with 0.25 * (1 + 1) = 0.5. Frame 100 lies well inside its
    // 2205 frames.
    EXPECT_NEAR (pattern.rows[0].sample->getSample (1, 100), 0.5f, 1.0e-3f);

    // A click plays the edit.
    browser.getMasterMixer().prepareToPlay (blockSize, sampleRate);
    std::optional<juce::AudioBuffer<float>> played;
    ASSERT_TRUE (test::clickTileAndRender (browser, *tile, edited, blockSize, played));
    if (played)
    {
        EXPECT_NEAR (played->getSample (0, 100), 0.25f, 1.0e-3f);
        EXPECT_NEAR (played->getSample (1, 100), 0.5f, 1.0e-3f);
    }

    // Export Selected and a kit export copy the edit byte for byte.
    const auto exported = test::makeTempFolder ("plugin_edits_export");
    const auto kits = test::makeTempFolder ("plugin_edits_kits");
    LibraryDialogs dialogs;
    // Silent callbacks keep the exports from putting up dialogs that nobody would close.
    dialogs.showInformation = [] (const juce::String&, const juce::String&) {};
    dialogs.showWarning = [] (const juce::String&, const juce::String&) {};
    browser.setLibraryDialogs (std::move (dialogs));
    // Exactly one tile is left selected, because onlyFileIn() expects a single file in each export
    // folder.
    browser.clearSelection();
    browser.setTileSelected (index, true);
    browser.exportSamplesTo (exported, "Sample_");
    browser.exportToLibrary (kits, "Kit");
    EXPECT_EQ (bytesOf (onlyFileIn (exported)), bytesOf (edited));
    EXPECT_EQ (bytesOf (onlyFileIn (kits.getChildFile ("Kit"))), bytesOf (edited));
}

} // namespace
} // namespace tx5
