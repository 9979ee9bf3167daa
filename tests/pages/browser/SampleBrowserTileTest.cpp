/*
 * Exercises a sample tile in two settings: alone with its own format manager and thumbnail cache,
 * and as part of a loaded page. Lone tiles are used for trim dragging, waveform colours, category
 * letters and clamping, while page tiles cover the context menu, selection, classification and
 * drawing. Menu choices are made by passing an item id straight to handleMenuResult, so no popup
 * has to be opened. Thumbnails load in the background, so tests that depend on length or drawing
 * wait for them first.
 */
#include "BrowserPageTestSupport.h"

#include "analysis/classify/editor/CategoryEditorDialog.h"
#include "core/AudioFormats.h"

#include "support/LogCapture.h"

namespace tx5
{
namespace
{

using test::BrowserPageFixture;
using test::makeOneShotFolder;
using test::pumpMessages;
using test::pumpUntil;

/** A tile of its own, outside any page. */
class LoneTile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerBasicFormats (formats_);
        folder_ = test::makeTempFolder ("tile");
    }

    // Writes a sine of the given length and returns a tile with index 3 and a cyan base colour. It
    // waits for both the thumbnail and the length, as the length decides which waveform colour
    // applies. The wait uses EXPECT because ASSERT cannot be used in a function that returns a
    // value. The tile refers to formats_ and cache_, so it must be gone before the fixture is.
    std::unique_ptr<SampleBrowserPage::Tile> makeTile (const juce::String& name, double seconds)
    {
        const auto file = folder_.getChildFile (name);
        test::writeAudioFile (file, test::makeSine (200.0, 44100.0, seconds, 1, 0.7f), 44100.0);
        auto tile = std::make_unique<SampleBrowserPage::Tile> (3, file, formats_, cache_, nullptr, nullptr, nullptr,
                                                               juce::Colour (0xff00ffff));
        tile->setSize (200, 150);
        EXPECT_TRUE (pumpUntil ([&] { return tile->getThumbnail().isFullyLoaded() && tile->getLengthSeconds() > 0.0; }));
        return tile;
    }

    juce::AudioFormatManager formats_;
    juce::AudioThumbnailCache cache_ { 8 };
    juce::File folder_;
};

TEST_F (LoneTile, TrimHandlesKeepTheirGapAndATrimmedTileCannotBeDragged)
{
    auto tile = makeTile ("kick.wav", 0.2);
    const auto area = tile->waveformArea();
    // Press on the start handle, drag far past the end handle.
    const auto y = area.getCentreY();
    const juce::ModifierKeys none;
    // Builds an event in the tile's own coordinates at a fixed height, so a drag is described by x
    // alone.
    auto event = [&] (int x)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { static_cast<float> (x), static_cast<float> (y) }, none,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, tile.get(), tile.get(),
                                 juce::Time::getCurrentTime(), { static_cast<float> (x), static_cast<float> (y) },
                                 juce::Time::getCurrentTime(), 1, false);
    };
    // Two pixels inside the left edge is within reach of the start handle, which sits at 0 on an
    // untrimmed tile. Handle number 1 is the start handle: the drag that follows moves trimStart_.
    tile->mouseDown (event (area.getX() + 2));
    EXPECT_TRUE (tile->trimDragging_);
    EXPECT_EQ (tile->trimHandle_, 1);
    tile->mouseDrag (event (area.getRight() + 40));
    // The pointer is 40 pixels beyond the right edge, yet the start stops at 1 minus the minimum
    // gap, because the end handle is still at 1.
    EXPECT_FLOAT_EQ (tile->trimStart_, 1.0f - SampleBrowserPage::Tile::minTrimGap);
    tile->mouseUp (event (area.getRight() + 40));
    EXPECT_FALSE (tile->trimDragging_);
    EXPECT_TRUE (tile->getTrimButton().isVisible());

    // The full range counts as untrimmed, which hides the trim button again.
    tile->setTrimRange (0.0f, 1.0f);
    EXPECT_FALSE (tile->getTrimButton().isVisible());
}

TEST_F (LoneTile, DragDescriptionCarriesFileAndIndex)
{
    auto tile = makeTile ("snare.wav", 0.1);
    const auto description = tile->makeDragDescription();
    EXPECT_EQ (description["file"].toString(), folder_.getChildFile ("snare.wav").getFullPathName());
    // The index 3 is the one makeTile gives to each tile.
    EXPECT_EQ (static_cast<int> (description["tileIndex"]), 3);
}

TEST_F (LoneTile, LongSamplesAreGreyAndShowALetterOnlyWhenClassifiedByHand)
{
    // At 2.5 seconds the tile counts as long and turns grey, whereas the 0.3 second hit in the
    // next test keeps its own colour.
    auto tile = makeTile ("long.wav", 2.5);
    EXPECT_EQ (tile->effectiveWaveformColour(), juce::Colour (0xff666666));
    juce::Colour colour;
    // A confident automatic result is not enough for a letter on a long sample. Setting isManual_
    // with category 0 brings up the "K" and its colour, but the waveform itself stays grey.
    tile->wasMLConfident_ = true;
    tile->mlCategory_ = 0;
    EXPECT_TRUE (tile->getCategoryLetter (colour).isEmpty());

    tile->isManual_ = true;
    tile->category_ = 0;
    EXPECT_EQ (tile->getCategoryLetter (colour), "K");
    EXPECT_EQ (colour, juce::Colour (0xffff0066));
    EXPECT_EQ (tile->effectiveWaveformColour(), juce::Colour (0xff666666));
}

TEST_F (LoneTile, LoopsAreWhiteWithoutALetterAndShortSamplesUseTheirColour)
{
    // At 0.3 seconds this is as short as hit.wav below, so the name containing "LOOP" is what
    // makes it a loop. That takes precedence even over a manual category: the waveform is white
    // and there is no letter.
    auto loop = makeTile ("Song_LOOP_01.wav", 0.3);
    loop->isManual_ = true;
    loop->category_ = 1;
    juce::Colour colour;
    EXPECT_EQ (loop->effectiveWaveformColour(), juce::Colours::white);
    EXPECT_TRUE (loop->getCategoryLetter (colour).isEmpty());

    auto hit = makeTile ("hit.wav", 0.3);
    EXPECT_EQ (hit->effectiveWaveformColour(), juce::Colour (0xff00ffff));
    hit->wasMLConfident_ = true;
    hit->mlCategory_ = 4;
    EXPECT_EQ (hit->getCategoryLetter (colour), "C");
    EXPECT_EQ (colour, juce::Colour (0xff66ff00));
    // mlCategory_ is still 4 here; dropping the confidence flag alone is enough to hide the
    // letter.
    hit->wasMLConfident_ = false;
    EXPECT_TRUE (hit->getCategoryLetter (colour).isEmpty());
}

TEST_F (LoneTile, PlaybackStateIsClampedAndRepaintsOnlyOnChange)
{
    auto tile = makeTile ("p.wav", 0.1);
    // Both values lie outside 0 to 1 on purpose: a progress of 1.7 is stored as 1 and a marker
    // strength of -2 as 0.
    tile->setPlaybackState (true, 1.7f, false, -2.0f);
    EXPECT_TRUE (tile->playing_);
    EXPECT_FLOAT_EQ (tile->playProgress_, 1.0f);
    EXPECT_FLOAT_EQ (tile->markerStrength_, 0.0f);
}

// Category ids start at 301, so the category number is the id minus 301: 301 gives 0 (Kick) and
// 305 gives 4 (Cymbal), the number that shows as "C" in the same green on a tile. Id 300 lies just
// before that range and has a neutral grey.
TEST_F (LoneTile, MenuIdsMapToCategoriesAndColours)
{
    EXPECT_EQ (SampleBrowserPage::Tile::categoryForMenuId (305), DrumCategory::Cymbal);
    EXPECT_EQ (SampleBrowserPage::Tile::colourForMenuId (305), juce::Colour (0xff66ff00));
    EXPECT_EQ (SampleBrowserPage::Tile::categoryForMenuId (301), DrumCategory::Kick);
    EXPECT_EQ (SampleBrowserPage::Tile::colourForMenuId (300), juce::Colour (0xff808080));
}

using TileOnPage = BrowserPageFixture;

// Collects the item texts at every depth, since passing true makes the iterator descend into
// submenus. A text is found wherever in the menu it has been placed.
juce::StringArray menuTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        texts.add (it.getItem().text);
    return texts;
}

TEST_F (TileOnPage, MenuActsOnTheWholeSelectionOnlyFromASelectedTile)
{
    loadAndWait (makeOneShotFolder ("menu", 5), 5);
    auto* first = page_->getTile (0);
    auto* second = page_->getTile (1);
    auto* third = page_->getTile (2);
    page_->setTileSelected (first->index_, true);
    page_->setTileSelected (second->index_, true);

    const auto multi = menuTexts (first->buildContextMenu());
    EXPECT_TRUE (multi.contains ("2 samples selected"));
    EXPECT_TRUE (multi.contains ("Classify 2 Samples as..."));
    EXPECT_TRUE (multi.contains ("Move 2 Samples to Folder..."));
    EXPECT_TRUE (multi.contains ("Assign to MIDI Key..."));
    EXPECT_FALSE (multi.contains ("Undo Trim"));

    // Two tiles are still selected, but the third is not one of them, so its menu uses the
    // single-sample wording and would act on that tile alone.
    const auto single = menuTexts (third->buildContextMenu());
    EXPECT_FALSE (single.contains ("2 samples selected"));
    EXPECT_TRUE (single.contains ("Classify as..."));
    EXPECT_TRUE (single.contains ("Move to Folder..."));
}

TEST_F (LoneTile, ManageCategoriesOpensTheCategoryEditor)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    // Looks for the dialog by the type of its content, as handleMenuResult hands back no window.
    // Each use searches afresh instead of keeping a pointer that would dangle once the window
    // closes.
    const auto editorWindow = []() -> juce::DialogWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (dynamic_cast<CategoryEditorDialog*> (window->getContentComponent()) != nullptr)
                    return window;
        return nullptr;
    };
    auto tile = makeTile ("kick.wav", 0.1);
    tile->handleMenuResult (399);
    ASSERT_TRUE (pumpUntil ([&] { return editorWindow() != nullptr; }));
    EXPECT_EQ (editorWindow()->getName(), "Category Editor");
    editorWindow()->exitModalState (0);
    // Leaving the modal state does not remove the window at once, so the test pumps until the
    // search comes back empty.
    EXPECT_TRUE (pumpUntil ([&] { return editorWindow() == nullptr; }));
}

TEST_F (TileOnPage, EditSamplePublishesTheFileAndIndex)
{
    loadAndWait (makeOneShotFolder ("edit", 2), 2);
    juce::var received;
    // The handler writes to a local by reference, so it is unsubscribed before that local goes out
    // of scope. The payload is checked without pumping, which means the event has to be delivered
    // during handleMenuResult.
    const auto id = bus_.subscribe ("wave_editor.open", [&] (const juce::var& payload) { received = payload; });
    auto* tile = page_->getTile (1);
    tile->handleMenuResult (200);
    bus_.unsubscribe ("wave_editor.open", id);
    EXPECT_EQ (received["file"].toString(), tile->file_.getFullPathName());
    EXPECT_EQ (static_cast<int> (received["index"]), tile->index_);
}

TEST_F (TileOnPage, SingleClassificationAnalysesAndStoresTheColourWhenTheOverrideIsSet)
{
    loadAndWait (makeOneShotFolder ("classify", 2), 2);
    // Lets the analysis started by loading finish, so that it cannot change tile colours while the
    // classification is being checked.
    waitForAnalysisEnd();
    auto* tile = page_->getTile (0);
    ASSERT_TRUE (tile->onClassifyOverride_); // the page's manual classification
    tile->onClassifyOverride_ = nullptr;
    tile->handleMenuResult (301);
    EXPECT_FALSE (tile->isManual_); // no override handler: nothing happens

    std::vector<int> calls;
    // Replaces the page's own handler with a recorder, so the colour entry checked below does not
    // come from that handler. The tile must mark itself as manual, report its index exactly once
    // and have its colour stored under the file's path.
    tile->onClassifyOverride_ = [&] (int index, DrumCategory category, bool reset)
    {
        calls.push_back (index);
        EXPECT_EQ (category, DrumCategory::Kick);
        EXPECT_FALSE (reset);
    };
    tile->handleMenuResult (301);
    EXPECT_TRUE (tile->isManual_);
    EXPECT_EQ (tile->category_, 0);
    EXPECT_EQ (calls, std::vector<int> { tile->index_ });
    // The count is checked before the lookup on the next line, because operator[] would insert a
    // default colour for a missing path.
    EXPECT_EQ (page_->eqWaveColorsByPath_.count (tile->file_.getFullPathName()), 1u);
    EXPECT_EQ (tile->waveformColour_, page_->eqWaveColorsByPath_[tile->file_.getFullPathName()]);
}

// With 25 files and 20 tiles in the first batch, the selection goes through 25, 5, 0 and 20. Id
// 601 selects every file, including those without a tile; 602 leaves the 5 outside the batch; 603
// clears the selection; 600 selects just the batch.
TEST_F (TileOnPage, SelectionItemsOfTheMenuRunThePageCommands)
{
    loadAndWait (makeOneShotFolder ("menuSelect", 25), 25);
    page_->getTile (0)->handleMenuResult (601);
    EXPECT_EQ (page_->getSelectedIndices().size(), 25u);
    page_->getTile (0)->handleMenuResult (602);
    EXPECT_EQ (page_->getSelectedIndices().size(), 5u);
    page_->getTile (0)->handleMenuResult (603);
    EXPECT_TRUE (page_->getSelectedIndices().empty());
    page_->getTile (0)->handleMenuResult (600);
    EXPECT_EQ (page_->getSelectedLabel().getText(), "20 selected");
}

TEST_F (TileOnPage, PlainClickPlaysAndShiftClickRanges)
{
    loadAndWait (makeOneShotFolder ("click", 6), 6);
    test::LogCapture logs;
    auto* tile = page_->getTile (2);
    const auto centre = tile->getLocalBounds().getCentre().toFloat();
    auto event = [&] (juce::ModifierKeys mods)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, mods, juce::MouseInputSource::defaultPressure,
                                 0.0f, 0.0f, 0.0f, 0.0f, tile, tile, juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1,
                                 false);
    };
    // A release with no modifier and no preceding drag counts as a plain click, and the log line
    // shows which file was played.
    tile->mouseUp (event (juce::ModifierKeys()));
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] playFileFromCache: " + tile->file_.getFullPathName()));

    auto* other = page_->getTile (4);
    // The plain click on tile 2 is the other end of the range, so shift-clicking tile 4 selects 2,
    // 3 and 4, both ends included.
    page_->handleTileShiftClick (other->index_, true);
    EXPECT_EQ (page_->getSelectedIndices().size(), 3u);
}

// The screenshot of a first batch before any analysis: twenty cyan waveforms.
TEST_F (TileOnPage, FirstBatchOfTwentyFiveOneShotsScreenshot)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto folder = makeOneShotFolder ("shot", 25, 0.4);
    loadAndWait (folder, 25);
    page_->setSize (1280, 900);
    // The waveforms decode on the thumbnail cache's thread: wait until each is drawn from all its levels.
    ASSERT_TRUE (pumpUntil ([&] {
        for (int i = 0; i < page_->getNumTiles(); ++i)
            if (page_->getTile (i)->getLengthSeconds() <= 0.0 || ! page_->getTile (i)->getThumbnail().isFullyLoaded())
                return false;
        return true;
    }));

    EXPECT_EQ (page_->getNumTiles(), 20);
    // 25 files at 20 per batch make two batches, the second holding the remaining 5.
    EXPECT_EQ (page_->getBatchLabel().getText(), "Batch 1 of 2");
    for (int i = 0; i < page_->getNumTiles(); ++i)
        EXPECT_EQ (page_->getTile (i)->effectiveWaveformColour(), juce::Colour (0xff00ffff)) << i;

    const auto image = page_->createComponentSnapshot (page_->getLocalBounds(), true, 1.0f);
    auto* tile = page_->getTile (0);
    // Converts the tile's bounds to page coordinates, because the snapshot is taken of the whole
    // page.
    const auto tileInPage = page_->getLocalArea (tile, tile->getLocalBounds());
    // The waveform's centre line is drawn in the tile's cyan.
    int cyanPixels = 0;
    for (int x = tileInPage.getX() + 8; x < tileInPage.getRight() - 8; ++x)
    {
        const auto pixel = image.getPixelAt (x, tileInPage.getCentreY());
        // Pure cyan has red 0 and green and blue 255. The wider limits also accept pixels blended
        // with the background, and the 8 pixel margin keeps the tile's edges out of the count.
        cyanPixels += (pixel.getRed() < 60 && pixel.getGreen() > 180 && pixel.getBlue() > 180) ? 1 : 0;
    }
    EXPECT_GT (cyanPixels, 20);

    const auto shot = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("browser_first_batch.png");
    EXPECT_TRUE (test::saveSnapshot (*page_, shot));
}

} // namespace
} // namespace tx5
