/*
 * Follows one edited slice through the whole program: it is cut from a dropped loop, filtered in
 * the wave editor, and then looked for in its browser tile, its preview and two kinds of export.
 * The original slice and its edit are separate files, tied together by the slice's index in the
 * browser's list. The edit is decoded once and compared with what the preview plays, while the
 * exports are compared with the edited file byte by byte. Background work is awaited at each step,
 * because the next one uses its result.
 */
#include "RootWorkflowTestSupport.h"

#include "core/AudioDeviceService.h"
#include "editor/MainComponent.h"
#include "editor/WaveEditorView.h"
#include "editor/panel/ParameterPanel.h"
#include "editor/sections/EffectsSection.h"
#include "pages/browser/SampleBrowserTile.h"
#include "support/BrowserTileClicks.h"

namespace tx5
{
namespace
{

using test::pumpUntil;

/** A producer's first day: a loop sliced, one slice edited in the wave editor, the drum library and back;
    the slice shows, plays and exports its edit throughout. The preview plays into no device: the test
    renders it. */
class EditedSampleRoad : public test::RootWorkflowFixture
{
protected:
    void SetUp() override
    {
        RootWorkflowFixture::SetUp();
        registry_.registerService ("audio", std::make_unique<AudioDeviceService>());
        clearLibraryFolders();
    }

    void TearDown() override
    {
        RootWorkflowFixture::TearDown();
        clearLibraryFolders();
    }

    // The library folders are kept in a settings file that outlives a test, so they are removed
    // both before and after: a folder left there could change what the library shows.
    static void clearLibraryFolders()
    {
        updateSettings (".settings", [] (juce::PropertiesFile& settings) { settings.removeValue ("libraryFolders"); });
    }

    // Searches by the original slice, not by the file the tile displays, so an edited slice is
    // still found. Returns null when no tile has it.
    static SampleBrowserPage::Tile* tileOf (SampleBrowserPage& browser, const juce::File& sample)
    {
        for (int i = 0; i < browser.getNumTiles(); ++i)
            if (auto* tile = browser.getTile (i); tile->file_ == sample)
                return tile;
        return nullptr;
    }

    // Finds an item by its text, submenus included. 0 means not found, as JUCE does not use 0 as
    // the id of a selectable item.
    static int menuIdOf (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text)
                return it.getItem().itemID;
        return 0;
    }

    // A file that cannot be read records a test failure and gives whatever the buffer holds, so
    // callers also check what they get.
    static juce::AudioBuffer<float> decoded (const juce::File& file)
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        EXPECT_TRUE (test::readAudioFile (file, audio, rate)) << file.getFullPathName();
        return audio;
    }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        return bytes;
    }

    /** The largest difference between the first samples of two buffers, channel by channel. */
    static float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int length)
    {
        // Channels or samples that only one buffer has are ignored, and with nothing in common the
        // result is 0. A small result therefore says nothing about equal lengths.
        float largest = 0.0f;
        for (int c = 0; c < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++c)
            for (int i = 0; i < juce::jmin (length, a.getNumSamples(), b.getNumSamples()); ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return largest;
    }
};

TEST_F (EditedSampleRoad, ASlicesEditSurvivesATripToTheLibraryInItsTilePreviewAndExports)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto root = makeRoot();
    homeOf (*root).selectProcessMode (InitialPage::drumStem);
    const auto loop = folder_.getChildFile ("loop.wav");
    ASSERT_TRUE (test::writeAudioFile (loop, test::makeDrumLoop (120.0, 6.0), 44100.0));
    root->filesDropped ({ loop.getFullPathName() }, 200, 200);
    stepThroughPreview (*root);
    auto& browser = browserOf (*root);
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::browserPage && browser.getNumTiles() > 1
                                         && ! browser.isProgressiveBuildActive(); },
                            30000));

    // The first tile's "Edit Sample", a low-pass in the wave editor, and HOME hands the edit back.
    const auto slice = browser.getTile (0)->file_;
    // This index is the key to the slice's edit from here on: the editor reports it, and
    // getEditedFile looks the edit up by it.
    const auto index = browser.getAllFiles().indexOf (slice);
    const auto editId = menuIdOf (browser.getTile (0)->buildContextMenu(), "Edit Sample");
    ASSERT_NE (editId, 0);
    browser.getTile (0)->handleMenuResult (editId);
    auto& editor = *dynamic_cast<WaveEditorView*> (root->getPage (RootComponent::juceEditorPage));
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::juceEditorPage && ! editor.isLoading(); }, 10000));
    auto& main = *editor.getEditor();
    ASSERT_EQ (main.getSampleIndex(), index);
    main.getEffectsSection()->addEffect ("lowpass_filter", "Low-Pass Filter", "");
    main.getParameterPanel()->setParameterValue ("cutoff", 400.0f);
    // Waits until the render with the new cutoff is done, so that HOME hands back the filtered
    // sound.
    ASSERT_TRUE (pumpUntil ([&] { return ! main.isRenderPending(); }, 10000));
    editor.getHomeButton().triggerClick();
    // Coming back to the browser is not enough: the edited file has to exist on disk before it is
    // decoded.
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::browserPage
                                         && browser.getEditedFile (index).existsAsFile(); },
                            10000));
    const auto edited = browser.getEditedFile (index);
    const auto render = decoded (edited);
    // Without a real difference here the later checks would prove nothing, since an unedited slice
    // could pass them as well.
    ASSERT_GT (largestDifference (render, decoded (slice), render.getNumSamples()), 0.01f) << "the low-pass changed the slice";

    // DRUM LIBRARY, then "< BACK TO SAMPLES": the same list, and the slice still stands for its edit.
    ASSERT_TRUE (click (browser.getLibraryModeButton(), [&] { return browser.isLibraryMode(); }));
    ASSERT_EQ (browser.getLibraryModeButton().getButtonText(), "< BACK TO SAMPLES");
    // The same button leads back. The list is shown again step by step, so the wait includes the
    // end of the build.
    ASSERT_TRUE (click (browser.getLibraryModeButton(), [&] { return ! browser.isLibraryMode() && browser.getNumTiles() > 1
                                                                     && ! browser.isProgressiveBuildActive(); }));
    ASSERT_EQ (browser.getAllFiles().indexOf (slice), index);
    EXPECT_EQ (browser.getEditedFile (index), edited);
    // The tile is looked up again, because a pointer taken before the trip may no longer belong to
    // the slice.
    auto* tile = tileOf (browser, slice);
    ASSERT_NE (tile, nullptr);
    EXPECT_EQ (tile->getDisplayFile(), edited);

    // A click on the tile plays the edit.
    constexpr int blockSize = 1024;
    // No device drives the mixer here, so the test has to prepare it before it pulls a block.
    browser.getMasterMixer().prepareToPlay (blockSize, 44100.0);
    std::optional<juce::AudioBuffer<float>> played;
    ASSERT_TRUE (test::clickTileAndRender (browser, *tile, edited, blockSize, played));
    // The click can succeed without any audio having been rendered; the comparison only runs when
    // there is some.
    if (played)
    {
        EXPECT_LT (largestDifference (*played, render, blockSize), 1.0e-3f) << "the preview plays the edit as written";
    }

    // Export Selected and Export to Library write the edit byte for byte.
    const auto exported = test::makeTempFolder ("road_export");
    const auto kits = test::makeTempFolder ("road_kits");
    juce::StringArray boxes;
    LibraryDialogs dialogs;
    // Both exports ask for a folder through this one callback, and the title tells them apart.
    // Each gets a folder of its own, so the copies can be counted separately.
    dialogs.chooseFolderIn = [&] (const juce::String& title, const juce::File&, std::function<void (const juce::File&)> chosen)
    { chosen (title == "Choose Library Location" ? kits : exported); };
    dialogs.askKitName = [] (std::function<void (bool, const juce::String&)> answered) { answered (true, "Road Kit"); };
    dialogs.showInformation = [&boxes] (const juce::String& title, const juce::String&) { boxes.add (title); };
    // A warning adds its message to the title, so the exact comparison of the boxes below fails
    // and shows what went wrong.
    dialogs.showWarning = [&boxes] (const juce::String& title, const juce::String& message) { boxes.add (title + ": " + message); };
    browser.setLibraryDialogs (std::move (dialogs));
    // Leaves the edited slice as the only selected one, which is why exactly one copy is expected
    // in each folder.
    browser.clearSelection();
    browser.setTileSelected (index, true);
    // The box is the sign that the export has ended. The list keeps growing, so the second export
    // waits for two.
    ASSERT_TRUE (click (browser.getExportSelectedButton(), [&] { return boxes.size() == 1; }));
    ASSERT_TRUE (click (browser.getExportToLibraryButton(), [&] { return boxes.size() == 2; }));
    EXPECT_EQ (boxes.joinIntoString ("|"), "Export Complete|Export to Library Complete");

    const auto exportedCopies = exported.findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (exportedCopies.size(), 1);
    EXPECT_EQ (bytesOf (exportedCopies.getFirst()), bytesOf (edited));
    // The kit name given in the dialog becomes a folder inside the chosen location.
    const auto kitCopies = kits.getChildFile ("Road Kit").findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (kitCopies.size(), 1);
    EXPECT_EQ (bytesOf (kitCopies.getFirst()), bytesOf (edited));
}

} // namespace
} // namespace tx5
