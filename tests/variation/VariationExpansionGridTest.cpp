/*
 * Exercises the grid that shows variation files as cells, from placeholders and progress text to
 * loaded samples, layout and mouse clicks. Small sine files are written to temporary folders and
 * handed to the grid, which makes a cell for each file and separately caches the decoded audio of
 * those it can read within a memory budget. A missing cache entry therefore doesn't mean a missing
 * cell, and the tests check the two apart. Playhead and snapshot checks need the message loop to
 * run.
 */
#include "variation/VariationExpansionGrid.h"

#include "support/AudioFixtures.h"
#include "support/SyntheticMouse.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

// The three bytes are one character in UTF-8; fromUTF8 is needed because a juce::String built from
// a plain literal expects ASCII.
const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

std::vector<juce::File> writeVariations (const juce::File& folder, int count)
{
    std::vector<juce::File> files;
    for (int i = 0; i < count; ++i)
    {
        files.push_back (folder.getChildFile ("v" + juce::String (i) + ".wav"));
        // Files with an odd index are stereo, the others mono, and the pitch rises by 50 Hz per
        // file. At 0.05 s each they take a few kilobytes in the cache.
        test::writeAudioFile (files.back(), test::makeSine (200.0 + 50.0 * i, 22050.0, 0.05, 1 + i % 2, 0.5f), 22050.0);
    }
    return files;
}

TEST (VariationExpansionGridTest, PlaceholdersAndTheProgressRule)
{
    VariationExpansionGrid grid;
    grid.setSize (600, 200);
    EXPECT_EQ (grid.getPreferredHeight(), 0);
    grid.showPlaceholders (10);
    EXPECT_EQ (grid.getNumCells(), 10);
    EXPECT_EQ (grid.getProgressText(), "Generating 0/10" + ellipsis);

    struct Case { int current, total; juce::String text; };
    // A text appears while the total is above 0 and the current count hasn't passed it: 10 of 10
    // still shows, 11 of 10 is blank. A negative count is shown as 0.
    const Case cases[] = { { 3, 10, "Generating 3/10" + ellipsis }, { 10, 10, "Generating 10/10" + ellipsis },
                           { 11, 10, "" }, { 2, 0, "" }, { -4, 5, "Generating 0/5" + ellipsis }, { 1, -3, "" } };
    for (const auto& c : cases)
    {
        grid.setProgress (c.current, c.total);
        EXPECT_EQ (grid.getProgressText(), c.text) << c.current << "/" << c.total;
    }

    // An error takes the cells away and puts its message where the progress text was.
    grid.showError ("Engine failed");
    EXPECT_EQ (grid.getNumCells(), 0);
    EXPECT_EQ (grid.getProgressText(), "Engine failed");
    grid.clear();
    EXPECT_EQ (grid.getNumChildComponents(), 0);
}

TEST (VariationExpansionGridTest, TwelveResultsLayOutAsFiveFiveTwoAndMissingFilesStillGetCells)
{
    const auto folder = test::makeTempFolder ("grid12");
    auto files = writeVariations (folder, 11);
    files.push_back (folder.getChildFile ("missing.wav"));

    VariationExpansionGrid grid;
    // Chosen so that cells come out at exactly 60 by 50: 318 - 18 leaves 300 for five columns, and
    // 180 less the 18-pixel header and 12 of gaps leaves 150 for three rows.
    grid.setSize (5 * 60 + 18, 18 + 3 * 50 + 12);
    grid.setVariations (files, VariationEngineId::impact);
    ASSERT_EQ (grid.getNumCells(), 12);
    EXPECT_EQ (grid.getNumCached(), 11u);
    EXPECT_EQ (grid.getCachedSample (files.back()), nullptr);
    ASSERT_NE (grid.getCachedSample (files[1]), nullptr);
    EXPECT_EQ (grid.getCachedSample (files[1])->buffer.getNumChannels(), 2);
    EXPECT_DOUBLE_EQ (grid.getCachedSample (files[1])->sampleRate, 22050.0);
    EXPECT_EQ (grid.getProgressText(), "");

    // Automatic cells: (width - 18) / 5 wide, (area height - 12) / 3 high.
    EXPECT_EQ (grid.getCell (0)->getBounds(), juce::Rectangle<int> (3, 21, 60, 50));
    EXPECT_EQ (grid.getCell (5)->getBounds(), juce::Rectangle<int> (3, 21 + 53, 60, 50));
    // Index 11 is row 2, column 1. A step is the cell size plus a gap of 3, so x is 3 + 63 and y
    // is 21 + 2 * 53.
    EXPECT_EQ (grid.getCell (11)->getBounds(), juce::Rectangle<int> (3 + 63, 21 + 106, 60, 50));
    // The preferred height doesn't follow the 50-pixel cells now on display: a row counts as 83,
    // giving 270. Once a cell height of 70 is set below, a row counts as 73, giving 240.
    EXPECT_EQ (grid.getPreferredHeight(), 3 * 83 + 21);

    grid.setCellSize (100, 70);
    EXPECT_EQ (grid.getCell (4)->getBounds(), juce::Rectangle<int> (3 + 4 * 103, 21, 100, 70));
    EXPECT_EQ (grid.getPreferredHeight(), 3 * 73 + 21);

    // Tiny heights keep cells at least 40 pixels.
    grid.setCellSize (-1, -1);
    grid.setSize (100, 30);
    EXPECT_EQ (grid.getCell (0)->getWidth(), 40);
    EXPECT_EQ (grid.getCell (0)->getHeight(), 40);
}

TEST (VariationExpansionGridTest, CachingStopsAtTheFirstFileOverTheBudget)
{
    // 8-bit mono files of 12 M samples cost 48 MB each in floats: two fit in 100 MiB, the third does not.
    const auto folder = test::makeTempFolder ("gridbudget");
    std::vector<juce::File> files;
    const auto big = test::makeSilence (1, 12000000);
    for (int i = 0; i < 3; ++i)
    {
        files.push_back (folder.getChildFile ("big" + juce::String (i) + ".wav"));
        // Stored in 8 bits a file takes about 12 MB on disk; the budget is measured on the decoded
        // floats, four times that.
        ASSERT_TRUE (test::writeAudioFile (files.back(), big, 8000.0, test::FixtureFormat::wav, 8));
    }
    const auto small = writeVariations (folder, 1);
    files.push_back (small[0]);

    VariationExpansionGrid grid;
    grid.setVariations (files, VariationEngineId::simple);
    EXPECT_EQ (grid.getNumCells(), 4);
    EXPECT_NE (grid.getCachedSample (files[0]), nullptr);
    EXPECT_NE (grid.getCachedSample (files[1]), nullptr);
    EXPECT_EQ (grid.getCachedSample (files[2]), nullptr);
    // The small file would fit in what is left after two big ones, but it comes after the one that
    // went over, so it isn't cached either.
    EXPECT_EQ (grid.getCachedSample (files[3]), nullptr);
}

// JUCE's readers allocate what a chunk claims. A metadata chunk claiming more than the file holds makes the
// file unreadable (a cell, nothing decoded); sample data claiming more reads only the frames the file has, so
// neither costs the claim nor stops the files after it from being cached.
TEST (VariationExpansionGridTest, ChunksClaimingMoreThanTheFileHoldsAreNeverDecodedToTheirClaim)
{
    const auto folder = test::makeTempFolder ("gridcrafted");
    const struct
    {
        const char* chunk;
        bool decoded;
    } cases[] = { { "smpl", false }, { "bext", false }, { "data", true } };
    std::vector<juce::File> files;
    for (const auto& c : cases)
    {
        files.push_back (folder.getChildFile (juce::String (c.chunk).trim() + ".wav"));
        const auto bytes = test::makeWavClaimingChunk (c.chunk, 0xfffffff0u);
        ASSERT_TRUE (files.back().replaceWithData (bytes.getData(), bytes.getSize()));
    }
    files.push_back (writeVariations (folder, 1)[0]);

    VariationExpansionGrid grid;
    grid.setVariations (files, VariationEngineId::simple);
    EXPECT_EQ (grid.getNumCells(), 4);
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto cached = grid.getCachedSample (files[i]);
        ASSERT_EQ (cached != nullptr, cases[i].decoded) << cases[i].chunk;
        if (cached != nullptr)
        {
            EXPECT_EQ (cached->buffer.getNumChannels(), 2);
            // The file size includes the headers, so dividing it by 4 bytes a frame gives an upper
            // bound, not the exact count.
            EXPECT_LE (cached->buffer.getNumSamples(), files[i].getSize() / 4) << "no more frames than the file holds";
        }
    }
    EXPECT_NE (grid.getCachedSample (files[3]), nullptr) << "the files after them are cached";
}

TEST (VariationExpansionGridTest, ClickPlaysAndTheReplaceBoxAsksToReplace)
{
    const auto folder = test::makeTempFolder ("gridclick");
    const auto files = writeVariations (folder, 2);
    VariationExpansionGrid grid;
    grid.setSize (600, 120);
    std::vector<juce::File> played, replaced;
    grid.onItemClicked_ = [&] (const juce::File& f) { played.push_back (f); };
    grid.onReplaceOriginal_ = [&] (const juce::File& f) { replaced.push_back (f); };
    grid.setVariations (files, VariationEngineId::creative);

    auto* item = dynamic_cast<VariationExpansionGrid::Item*> (grid.getCell (1));
    ASSERT_NE (item, nullptr);
    const auto box = item->getReplaceBox();
    EXPECT_EQ (box, juce::Rectangle<int> (item->getWidth() - 18, 4, 14, 14));
    // Press and release both fall in the box, so the click asks for a replacement and must not
    // start playback as well.
    item->mouseUp (test::makeMouseEvent (*item, box.getCentre(), box.getCentre()));
    ASSERT_EQ (replaced.size(), 1u);
    EXPECT_EQ (replaced[0], files[1]);
    EXPECT_TRUE (played.empty());
    EXPECT_FALSE (item->isPlaying());

    // The box ends at y = 18, so a click at y = 30 misses it at whatever width the cell has.
    item->mouseUp (test::makeMouseEvent (*item, { 10, 30 }, { 10, 30 }));
    ASSERT_EQ (played.size(), 1u);
    EXPECT_EQ (played[0], files[1]);
    EXPECT_TRUE (item->isPlaying());
    // A 0.05 s file stops its playhead after the 0.1 s minimum.
    EXPECT_TRUE (test::pumpUntil ([&] { return ! item->isPlaying(); }, 2000));
}

TEST (VariationExpansionGridTest, ExpandedGridOfTenCellsSnapshot)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << "no display";
    const auto files = writeVariations (test::makeTempFolder ("gridshot"), 10);
    VariationExpansionGrid grid;
    grid.setCellSize (110, 80);
    grid.setSize (5 * 113 + 3, grid.getPreferredHeight());
    grid.setVariations (files, VariationEngineId::impact);
    // Sized again because the preferred height is 0 while the grid has no cells; with ten files it
    // covers two rows.
    grid.setSize (5 * 113 + 3, grid.getPreferredHeight());
    test::pumpMessages (50);
    const auto shot = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("variation_grid_10.png");
    EXPECT_TRUE (test::saveSnapshot (grid, shot));
}

} // namespace
} // namespace tx5
