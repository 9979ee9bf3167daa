/*
 * Checks how the pattern library looks, from single pieces up to the whole dialog. The first tests
 * use hand-built sets and entries without any database: they compare titles, line data and cell
 * rectangles, then paint a lone row or genre entry into an off-screen image and read pixels back.
 * The layout tests fill the shared stores through the fixture, open a real dialog and compare
 * component bounds and snapshot pixels. Expected values are exact, so a change of a margin, colour
 * or row height in the dialog has to be repeated here.
 */
#include "PatternLibraryFixture.h"

#include "core/ServiceLocator.h"
#include "patterns/GenreRowPainter.h"
#include "patterns/StepStrip.h"

#include "support/LayoutChecks.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

using test::stepsWithHitsAt;

/** Shows one set to a lone row. */
class OneSetOwner : public PatternSetItem::Owner
{
public:
    explicit OneSetOwner (PatternSet set) : set_ (std::move (set)) {}
    // The row fetches its set by index; any index but 0 gives null, which the orphan row further
    // down relies on.
    const PatternSet* patternSetAt (int index) const override { return index == 0 ? &set_ : nullptr; }
    void patternRowPressed (int, bool, juce::Point<int>) override {}
    void patternRowDoubleClicked (int) override {}

private:
    PatternSet set_;
};

// Compares channel by channel with a small tolerance, because a translucent colour loses precision
// when it is blended or stored in an image.
void expectNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance) << actual.toString() << " vs " << expected.toString();
}

TEST (PatternLibraryLook, TitlesCountDatabaseSetsByTheirPositionInTheWholeList)
{
    PatternSet user;
    user.isUserPattern = true;
    user.name = "Beat";
    EXPECT_EQ (PatternSetItem::titleFor (user, 0), "Beat");
    // Without a name a user set falls back to its position counted from one, so index 1 reads
    // "Pattern 2".
    user.name = {};
    EXPECT_EQ (PatternSetItem::titleFor (user, 1), "Pattern 2") << "a user set of an empty group name";
    PatternSet database;
    // The name is set on purpose: a database set's title ignores it and uses position 3 + 1.
    database.name = "Alpha";
    EXPECT_EQ (PatternSetItem::titleFor (database, 3), "Pattern 4");
}

TEST (PatternLibraryLook, InstrumentLinesShowDashesWithoutAPatternAndSubCategoriesFollowClipped)
{
    PatternSet set;
    set.categoryPatterns[DrumCategory::Tom].steps = stepsWithHitsAt (12, { 0 });
    set.categoryPatterns[DrumCategory::Cymbal].steps = stepsWithHitsAt (16, { 0 });
    // This creates a Snare entry without steps, while Kick, HiHat and Perc have no entry at all.
    // Both cases must end in a line with null steps.
    set.categoryPatterns[DrumCategory::Snare] = {};
    const auto sub = [&set] (const char* name, DrumCategory category, std::vector<std::uint8_t> steps) {
        auto& entry = set.subcategoryPatterns[name];
        entry.category = category;
        entry.name = name;
        entry.pattern.steps = std::move (steps);
    };
    sub ("Percussion", DrumCategory::Perc, stepsWithHitsAt (16, { 1 }));
    sub ("Tamb", DrumCategory::HiHat, {});
    sub ("Zap", DrumCategory::Clap, stepsWithHitsAt (16, { 2 }));
    EXPECT_EQ (set.getStepCount(), 12) << "the bracket shows the Tom's steps";

    // Four instrument lines come first whether or not the set has such patterns, then one line per
    // sub-category. The label cuts a long name, so "Percussion" becomes "Percus".
    const auto lines = PatternSetItem::linesFor (set);
    ASSERT_EQ (lines.size(), 7u);
    const char* labels[] = { "Kick:", "Snare:", "HiHat:", "Perc:", ">Percus:", ">Tamb:", ">Zap:" };
    const juce::uint32 colours[] = { 0xffff6b6b, 0xff4ecdc4, 0xffffe66d, 0xff95e1d3, 0xffabf0e0, 0xfffff09e, 0xffb19cd9 };
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ (lines[i].label, labels[i]);
        EXPECT_EQ (lines[i].colour, juce::Colour (colours[i])) << labels[i];
        // Lines are 16 pixels apart: the first starts at 27, the fourth at 75 and the seventh at
        // 123, which is past the plain row height of 100.
        EXPECT_EQ (lines[i].y, 27 + 16 * (int) i);
        EXPECT_EQ (lines[i].isInstrument, i < 4);
    }
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (lines[i].steps, nullptr) << "Tom and Cymbal have no line, the empty Snare shows ---";
    EXPECT_NE (lines[4].steps, nullptr);
    EXPECT_EQ (lines[5].steps, nullptr);
    EXPECT_GT (lines[6].y, PatternSetItem::rowHeight) << "the third sub-category lies below the row";
}

TEST (PatternLibraryLook, StepCellsSpreadOverTheStripWithAtLeastOnePixel)
{
    // With 32 steps a cell's share is 565 / 32 = 17.65625 pixels. The first cell starts one pixel
    // inside the strip and is 17 - 2 = 15 wide and 14 - 2 = 12 high.
    const juce::Rectangle<int> strip (65, 27, 565, 14);
    EXPECT_EQ (StepStrip::cellBounds (0, 32, strip), juce::Rectangle<int> (66, 28, 15, 12));
    EXPECT_EQ (StepStrip::cellBounds (1, 32, strip).getX(), 83);  // 65 + (int) 17.65625 + 1
    EXPECT_EQ (StepStrip::cellBounds (31, 32, strip).getX(), 613); // 65 + (int) 547.34 + 1
    // Here the share is only 1.5625 pixels, so the width less its margins would be negative and is
    // held at 1. The position is (int) 98.4375 + 1 = 99.
    EXPECT_EQ (StepStrip::cellBounds (63, 64, { 0, 0, 100, 14 }), juce::Rectangle<int> (99, 1, 1, 12));
}

TEST (PatternLibraryLook, ARowPaintsItsFillOutlineAndStrips)
{
    PatternSet set;
    set.categoryPatterns[DrumCategory::Kick].steps = stepsWithHitsAt (16, { 0, 4, 8, 12 });
    OneSetOwner owner (set);
    PatternSetItem row (0, owner);
    row.setSize (650, PatternSetItem::rowHeight);

    auto image = row.createComponentSnapshot (row.getLocalBounds(), true, 1.0f);
    // The leftmost column belongs to the outline; five pixels further in, the plain fill shows.
    EXPECT_EQ (image.getPixelAt (0, 50), juce::Colour (0xff404040));
    EXPECT_EQ (image.getPixelAt (5, 50), juce::Colour (0xff1a1a1a));
    EXPECT_EQ (image.getPixelAt (70, 33), juce::Colour (0xffff6b6b)) << "the kick's first cell";
    EXPECT_EQ (image.getPixelAt (104, 33), juce::Colour (0xff252525)) << "an off cell";
    // The snare line would start at 27 + 16 = 43, so y 50 lies where its strip would be.
    EXPECT_EQ (image.getPixelAt (400, 50), juce::Colour (0xff1a1a1a)) << "no strip for the missing snare";

    row.setSelected (true);
    image = row.createComponentSnapshot (row.getLocalBounds(), true, 1.0f);
    // The expected pixel is itself translucent, so the selection colour has to replace the opaque
    // fill instead of being painted over it.
    expectNear (image.getPixelAt (5, 50), juce::Colour (0xff00cccc).withAlpha (0.2f));

    // Index 3 makes the owner return null, and the row must then leave the snapshot fully
    // transparent.
    PatternSetItem orphan (3, owner);
    orphan.setSize (650, 100);
    EXPECT_EQ (orphan.createComponentSnapshot (orphan.getLocalBounds()).getPixelAt (5, 50).getAlpha(), 0)
        << "nothing for an index outside the list";
}

TEST (PatternLibraryLook, GenreRowsShowTheSelectionTheShownGenreAndAGoldStarForUserGenres)
{
    // The image starts out transparent, so the alpha read back comes from the painter alone.
    const auto paint = [] (const GenreEntry& entry, bool highlighted, bool current) {
        juce::Image image (juce::Image::ARGB, 200, 24, true);
        juce::Graphics g (image);
        GenreRowPainter::paint (g, entry, 200, 24, highlighted, current);
        return image;
    };
    // Looks only at columns 5 to 19 and accepts a pixel that is fairly opaque, strongly red and
    // low in blue, which leaves room for the star's anti-aliased edges.
    const auto hasGold = [] (const juce::Image& image) {
        for (int x = 5; x < 20; ++x)
            for (int y = 0; y < 24; ++y)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > 100 && c.getRed() > 200 && c.getBlue() < 80)
                    return true;
        return false;
    };

    // Both entries have a non-zero first number; they differ as user and database genre in the
    // last one, 3 against 0.
    const GenreEntry user { "rock", 9, 3 };
    const GenreEntry database { "jazz", 2, 0 };
    // When a row is both highlighted and current, the highlight's 0.3 applies alone and the two
    // tints do not add up.
    expectNear (paint (database, true, true).getPixelAt (150, 1), juce::Colour (0xff00cccc).withAlpha (0.3f));
    expectNear (paint (database, false, true).getPixelAt (150, 1), juce::Colour (0xff00cccc).withAlpha (0.2f));
    EXPECT_EQ (paint (database, false, false).getPixelAt (150, 1).getAlpha(), 0);
    EXPECT_TRUE (hasGold (paint (user, false, false)));
    EXPECT_FALSE (hasGold (paint (database, false, false)));
}

class PatternLibraryLayout : public test::PatternLibraryFixture
{
};

TEST_F (PatternLibraryLayout, At900By600TheListsRowsAndStripsHaveTheirWidths)
{
    learn ("Beat_Kick", DrumCategory::Kick, stepsWithHitsAt (16, { 0, 8 }));
    PatternLibraryDialog dialog { ServiceLocator::getRegistry() };
    // Looks the button up on each call, so the same lambda also gives the new bounds after the
    // dialog is resized.
    const auto bounds = [&] (const juce::String& text) { return findButton (dialog, text)->getBounds(); };
    auto* list = findChild<juce::ListBox> (dialog, [] (juce::ListBox&) { return true; });
    // A ListBox has a viewport of its own inside, so the search accepts only the one that sits
    // directly in the dialog.
    auto* viewport = findChild<juce::Viewport> (dialog, [&] (juce::Viewport& v) { return v.getParentComponent() == &dialog; });
    EXPECT_EQ (list->getBounds(), juce::Rectangle<int> (10, 80, 200, 455));
    // The list ends at 10 + 200 = 210 and a gap of 10 follows, which leaves 900 - 220 - 10 = 670
    // pixels up to the right margin.
    EXPECT_EQ (viewport->getBounds(), juce::Rectangle<int> (220, 80, 670, 455));
    EXPECT_EQ (dialog.getPatternItems()[0]->getBounds(), juce::Rectangle<int> (0, 0, 650, 100));
    // One user set and the three rock groups make four rows of 100 pixels.
    EXPECT_EQ (viewport->getViewedComponent()->getBounds(), juce::Rectangle<int> (0, 0, 650, 400));
    // The three buttons are placed from the right edge: 900 - 10 - 100 = 790, then 790 - 10 - 120
    // = 660, then 660 - 10 - 100 = 550.
    EXPECT_EQ (bounds ("Cancel"), juce::Rectangle<int> (790, 540, 100, 35));
    EXPECT_EQ (bounds ("Use Selected"), juce::Rectangle<int> (660, 540, 120, 35));
    EXPECT_EQ (bounds ("Random"), juce::Rectangle<int> (550, 540, 100, 35));
    EXPECT_EQ (bounds ("Play"), juce::Rectangle<int> (160, 540, 50, 35));
    EXPECT_EQ (bounds ("Stop"), juce::Rectangle<int> (215, 540, 50, 35));
    auto* search = findChild<juce::TextEditor> (dialog, [] (juce::TextEditor&) { return true; });
    EXPECT_EQ (search->getBounds(), juce::Rectangle<int> (10, 45, 880, 25));
    EXPECT_EQ (search->getTextToShowWhenEmpty(), "Search patterns...");

    dialog.setSize (300, 200); // the later pieces of the bar shrink first
    EXPECT_EQ (bounds ("Cancel").getWidth(), 100);
    EXPECT_EQ (bounds ("Stop").getWidth(), 0);
    // The list keeps its width, so the viewport takes the whole loss: 300 - 220 - 10 = 70.
    EXPECT_EQ (viewport->getWidth(), 70);
}

TEST_F (PatternLibraryLayout, ScreenshotOfRockWithTwoUserAndThreeDatabaseSetsTheSecondSelected)
{
    learn ("Beat_Kick", DrumCategory::Kick, stepsWithHitsAt (16, { 0, 8, 10 }));
    learn ("Beat_Snare", DrumCategory::Snare, stepsWithHitsAt (16, { 4, 12 }));
    learn ("Beat_hh", DrumCategory::HiHat, stepsWithHitsAt (16, { 0, 2, 4, 6, 8, 10, 12, 14 }));
    learn ("Beat_Perc", DrumCategory::Perc, stepsWithHitsAt (16, { 3, 11 }), "rock", "Shaker");
    learn ("Groove_Kick", DrumCategory::Kick, stepsWithHitsAt (32, { 0, 6, 16, 22 }));
    learn ("Groove_Tom", DrumCategory::Tom, stepsWithHitsAt (32, { 28, 30 }));
    PatternLibraryDialog dialog { ServiceLocator::getRegistry() };
    // User sets precede database sets. The order is asserted first because the selection and the
    // pixel checks below depend on index 1 being Groove.
    ASSERT_EQ (setNames (dialog), juce::StringArray ({ "Beat", "Groove", "Alpha", "Bravo", "Charlie" }));
    dialog.selectPattern (1);
    expectSelectionAgrees (dialog);

    const auto image = dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getWidth(), 900);
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (0xff0e0e0e));
    // The viewport starts at (220, 80), so this point is 5 pixels into the second row, even if the
    // first has grown a little for its Shaker line. The row's translucent fill shows the dialog's
    // background through it, hence the 20 percent mix.
    expectNear (image.getPixelAt (225, 80 + 150),
                juce::Colour (0xff0e0e0e).interpolatedWith (juce::Colour (0xff00cccc), 0.2f), 3);
    EXPECT_EQ (image.getPixelAt (225, 80 + 50), juce::Colour (0xff1a1a1a)) << "the first row is not selected";
    EXPECT_TRUE (test::saveSnapshot (dialog, test::makeTempFolder ("shots").getChildFile ("pattern_library.png")));
}

TEST_F (PatternLibraryLayout, TheLegendHasItsOwnLineAndEveryRowHoldsAllItsLines)
{
    // Declared before the dialog so that it is still alive when the dialog is destroyed.
    const test::ProgramLookAndFeel lookAndFeel;
    learn ("Beat_Kick", DrumCategory::Kick, stepsWithHitsAt (16, { 0, 8, 10 }));
    // Two named sub-categories give Beat six lines; the last starts at 27 + 5 * 16 = 107 and needs
    // a row of at least 121 pixels.
    learn ("Beat_Perc", DrumCategory::Perc, stepsWithHitsAt (16, { 3, 11 }), "rock", "Shaker");
    learn ("Beat_Clap", DrumCategory::Clap, stepsWithHitsAt (16, { 4, 12 }), "rock", "Snap");
    PatternLibraryDialog dialog { ServiceLocator::getRegistry() };

    std::vector<const juce::Component*> controls;
    for (auto* child : dialog.getChildren())
        if (child->isVisible())
            controls.push_back (child);
    test::expectInside (dialog, dialog.getLocalBounds(), controls);
    test::expectApart (dialog, controls);
    test::expectTextsFit (controls);
    // The legend is checked as a bare rectangle. At a height of 600 it starts at 575, exactly
    // where the button bar ends (540 + 35), and rectangles that only touch do not intersect.
    const juce::Rectangle<int> legend (10, dialog.getHeight() - 25, 300, 20);
    for (auto* control : controls)
        EXPECT_FALSE (control->getBounds().intersects (legend)) << control->getName() << " covers the legend";

    // Rows stack without gaps; the one with two sub-categories grows to show its sixth line whole.
    int y = 0;
    for (const auto& item : dialog.getPatternItems())
    {
        const auto& set = dialog.getCurrentPatternSets()[(size_t) item->getIndex()];
        EXPECT_EQ (item->getY(), y);
        EXPECT_GE (item->getHeight(), PatternSetItem::linesFor (set).back().y + 14) << PatternSetItem::titleFor (set, item->getIndex());
        EXPECT_GE (item->getHeight(), PatternSetItem::rowHeight);
        y = item->getBottom();
    }
    // The loop above would pass without a single row, and the next lines index the list.
    ASSERT_FALSE (dialog.getPatternItems().empty());
    EXPECT_GT (dialog.getPatternItems()[0]->getHeight(), PatternSetItem::rowHeight);
    EXPECT_EQ (dialog.getPatternItems()[1]->getHeight(), PatternSetItem::rowHeight) << "a database set keeps 100";
    EXPECT_TRUE (test::saveSnapshot (dialog, test::makeTempFolder ("shots").getChildFile ("pattern_library_layout.png")));
}

} // namespace
} // namespace tx5
