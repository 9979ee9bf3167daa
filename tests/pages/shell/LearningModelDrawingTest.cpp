/*
 * Checks the calculations behind the learning page: row sizes, shortened texts, control positions,
 * plot coordinates, and the figures built from labelled hits, class counts and stored
 * classifications. The tests hand plain values to a function and compare the result with fixed
 * numbers, so no panel is created and no test depends on another. Positions build on each other:
 * the panel's bounds give the content area, that gives the plot area, and a point's place follows
 * from the plot and its x and y in 0..1.
 */
#include "pages/shell/LearningModelDrawing.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
// The first two fields are the input, the other four the expected metrics. The cases below fill
// them by position, so the field order must match the braces.
struct RowsCase
{
    int rows;
    int height;
    int rowHeight;
    int gap;
    int nameWidth;
    float font;
};

class CategoryRowMetricsTest : public ::testing::TestWithParam<RowsCase>
{
};

LabeledHit hitWith (HitTags tags, std::array<float, 6> bands, float decay)
{
    LabeledHit hit;
    hit.userTags = tags;
    hit.fingerprint.bandEnergies = bands;
    hit.fingerprint.decayFactor = decay;
    return hit;
}

CustomCategory categoryWith (const juce::Uuid& id, const juce::String& name, juce::uint32 colour)
{
    CustomCategory category;
    category.id = id;
    category.name = name;
    category.color = juce::Colour (colour);
    return category;
}
} // namespace

TEST_P (CategoryRowMetricsTest, CompactRowsOnlyPastEightThatDoNotFit)
{
    const auto c = GetParam();
    const auto metrics = learningDrawing::categoryRowMetrics (c.rows, c.height);
    EXPECT_EQ (metrics.rowHeight, c.rowHeight);
    EXPECT_EQ (metrics.gap, c.gap);
    EXPECT_EQ (metrics.nameWidth, c.nameWidth);
    EXPECT_FLOAT_EQ (metrics.fontHeight, c.font);
}

// Nine rows in 252 get 28 each, just enough for a row of 22 and its gap of 6; one pixel less gives
// 27 and switches to the compact form. There the gap is 2 and the row takes the rest: 200 / 10 - 2
// = 18. For twelve rows 100 / 12 - 2 = 6 is raised to 14, so they take 192 and run past the given
// height.
INSTANTIATE_TEST_SUITE_P (LearningRows, CategoryRowMetricsTest,
                          ::testing::Values (RowsCase { 7, 50, 22, 6, 80, 12.0f },   // seven never go compact
                                             RowsCase { 8, 100, 22, 6, 80, 12.0f },  // nor eight
                                             RowsCase { 9, 252, 22, 6, 80, 12.0f },  // nine fit in 28 each
                                             RowsCase { 9, 251, 25, 2, 70, 12.0f },  // 251 / 9 - 2
                                             RowsCase { 10, 200, 18, 2, 70, 10.0f }, // below 19: small font
                                             RowsCase { 12, 100, 14, 2, 70, 10.0f })); // never below 14

TEST (LearningModelDrawing, NamesAndRangesAreShortened)
{
    EXPECT_EQ (learningDrawing::shortCategoryName ("DISCARD"), "DISCARD");
    EXPECT_EQ (learningDrawing::shortCategoryName ("TenLetters"), "TenLetters");
    // The first nine characters stay and three dots follow, so 16 characters come down to 12.
    EXPECT_EQ (learningDrawing::shortCategoryName ("SixteenCharsName"), "SixteenCh...");
    EXPECT_EQ (learningDrawing::frequencyRangeText (20.0f, 250.0f), "20 - 250 Hz");
    EXPECT_EQ (learningDrawing::frequencyRangeText (60.5f, 12000.0f), "60.5 - 12000 Hz");
}

TEST (LearningModelDrawing, LayoutOfTheSubTabsAndControls)
{
    const juce::Rectangle<int> bounds (0, 0, 680, 390);
    const auto content = learningDrawing::contentArea (bounds);
    // The margin is 25 and the tab strip takes 36, so the top is 61, the width 680 - 50 = 630 and
    // the height 390 - 61 - 25 = 304.
    EXPECT_EQ (content, juce::Rectangle<int> (25, 61, 630, 304));
    // Bounds smaller than the margins give zero sizes, not negative ones.
    EXPECT_EQ (learningDrawing::contentArea ({ 0, 0, 40, 60 }), juce::Rectangle<int> (25, 61, 0, 0));

    const auto layout = learningDrawing::computeLayout (bounds, 2);
    // Each tab gets 680 / 6 = 113 with 2 free on either side, so tab 4 starts at 4 * 113 + 2 =
    // 454. The last one also takes the remainder: 680 - 565 - 4 = 111.
    EXPECT_EQ (layout.tabButtons[0], juce::Rectangle<int> (2, 2, 109, 32));
    EXPECT_EQ (layout.tabButtons[4], juce::Rectangle<int> (454, 2, 109, 32));
    EXPECT_EQ (layout.tabButtons[5], juce::Rectangle<int> (567, 2, 111, 32));
    EXPECT_EQ (layout.confidenceSelector, juce::Rectangle<int> (225, 101, 120, 30));
    EXPECT_EQ (layout.retrainSelector, juce::Rectangle<int> (225, 186, 150, 30));
    EXPECT_EQ (layout.forceRetrain, juce::Rectangle<int> (25, 281, 200, 35));
    // The export row lies in the painted gap between the hint line (70-90) and "Danger Zone" (170).
    EXPECT_EQ (layout.exportButton, juce::Rectangle<int> (25, 156, 180, 40));
    EXPECT_EQ (layout.importButton, juce::Rectangle<int> (225, 156, 180, 40));
    EXPECT_EQ (layout.clearAll, juce::Rectangle<int> (190, 283, 300, 35));
    EXPECT_EQ (layout.clearManual, juce::Rectangle<int> (180, 183, 320, 35));
    // 10 below the painted table: title block 85, header 22, two rows of 25.
    EXPECT_EQ (layout.deleteCustom.getY(), 61 + 85 + 22 + 50 + 10);
    // With no categories the button sits 10 below a fixed block of 110 instead of below a table.
    EXPECT_EQ (learningDrawing::computeLayout (bounds, 0).deleteCustom.getY(), 61 + 110 + 10);

    // A short panel cuts the heights to the content area.
    const auto small = learningDrawing::computeLayout ({ 0, 0, 680, 340 }, 0); // content ends at 315
    EXPECT_EQ (small.forceRetrain, juce::Rectangle<int> (25, 281, 200, 34));
    EXPECT_EQ (small.clearAll.getHeight(), 315 - 283);
    // The content ends at 275 here, above the button's top at 281, so the height stops at 0.
    EXPECT_EQ (learningDrawing::computeLayout ({ 0, 0, 680, 300 }, 0).forceRetrain.getHeight(), 0);
}

TEST (LearningModelDrawing, PointsSitOnThePlotCorners)
{
    const auto plot = learningDrawing::plotArea ({ 25, 61, 630, 304 });
    EXPECT_EQ (plot, juce::Rectangle<int> (70, 156, 540, 199));
    EXPECT_EQ (learningDrawing::pointCentre (plot, FeaturePoint { 1.0f, 0.0f, 0, 0 }), plot.getTopRight());
    EXPECT_EQ (learningDrawing::pointCentre (plot, FeaturePoint { 0.0f, 1.0f, 0, 0 }), plot.getBottomLeft());
    // Half of 199 is 99.5 and comes out as 99: the fraction is dropped.
    EXPECT_EQ (learningDrawing::pointCentre (plot, FeaturePoint { 0.5f, 0.5f, 0, 0 }), juce::Point<int> (70 + 270, 156 + 99));
}

TEST (LearningModelFigures, PointsTakeTheFirstBuiltInTagInRowOrder)
{
    struct Case
    {
        HitTags tags;
        juce::uint32 colour;
    };
    // Percussion wins over crash because its row comes first. Clap, ride and custom have no
    // built-in row, so those hits take the neutral grey.
    for (const auto& c : { Case { hitTag::kick | hitTag::snare, 0xffff4444 }, Case { hitTag::crash | hitTag::percussion, 0xffffaa00 },
                           Case { hitTag::tom | hitTag::crash, 0xffff8844 }, Case { hitTag::discard, 0xff666666 },
                           Case { hitTag::clap, 0xff808090 }, Case { hitTag::ride | hitTag::custom, 0xff808090 } })
        EXPECT_EQ (makeFeaturePoint (hitWith (c.tags, {}, 0.0f)).colour, c.colour) << c.tags;

    const auto point = makeFeaturePoint (hitWith (hitTag::kick, { 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f }, 0.25f));
    // x is the share of the last two bands, with 0.001 added to the sum: 2 / (4 + 0.001). y is 1 -
    // decay, so 0.25 gives 0.75.
    EXPECT_NEAR (point.x, 2.0f / 4.001f, 1.0e-6f);
    EXPECT_FLOAT_EQ (point.y, 0.75f);
    EXPECT_FLOAT_EQ (makeFeaturePoint (hitWith (hitTag::kick, {}, 2.0f)).y, 0.0f); // limited to 0..1
    EXPECT_FLOAT_EQ (makeFeaturePoint (hitWith (hitTag::kick, {}, -1.0f)).y, 1.0f);
    // Here the sum plus 0.001 is zero, and x must still be 0 rather than the result of a division
    // by zero.
    EXPECT_FLOAT_EQ (makeFeaturePoint (hitWith (hitTag::kick, { -0.001f, 0, 0, 0, 0, 0 }, 0.0f)).x, 0.0f);

    EXPECT_EQ (buildFeaturePoints ({ hitWith (0, {}, 0.0f), hitWith (hitTag::snare, {}, 0.0f) }).size(), 1u);
}

TEST (LearningModelFigures, RowsHoldTheBuiltInsThenCustomCategoriesInIdOrder)
{
    const juce::Uuid kept, gone;
    const std::map<HitTags, int> classCounts { { hitTag::kick, 4 }, { hitTag::kick | hitTag::snare, 8 }, { hitTag::discard, 2 } };
    const std::map<juce::String, int> customCounts { { kept.toString(), 16 }, { gone.toString(), 4 } };
    const auto rows = buildCategoryRows (classCounts, customCounts, { categoryWith (kept, "Sub Boom", 0xff123456) });

    ASSERT_EQ (rows.size(), 9u);
    const juce::StringArray builtIns { "KICK", "SNARE", "HIHAT", "TOM", "PERC", "CRASH", "DISCARD" };
    for (int i = 0; i < builtIns.size(); ++i)
        EXPECT_EQ (rows[(size_t) i].name, builtIns[i]);
    EXPECT_EQ (rows[0].count, 4);
    // Built-in and custom rows have separate scales: 4 of 8 here, although a custom count below
    // reaches 16. The two-tag key sets the scale but adds to no row.
    EXPECT_FLOAT_EQ (rows[0].fraction, 0.5f); // against the two-tag key's 8
    EXPECT_EQ (rows[1].count, 0);
    EXPECT_FLOAT_EQ (rows[1].fraction, 0.0f);
    EXPECT_EQ (rows[6].colour, 0xff666666u);

    // Both ids are random, so which custom row comes first changes from run to run.
    const auto keptFirst = kept.toString() < gone.toString();
    const auto& keptRow = rows[keptFirst ? 7 : 8];
    const auto& goneRow = rows[keptFirst ? 8 : 7];
    EXPECT_EQ (keptRow.name, "Sub Boom");
    EXPECT_EQ (keptRow.colour, 0xff123456u);
    EXPECT_FLOAT_EQ (keptRow.fraction, 1.0f);
    EXPECT_EQ (goneRow.name, "[Deleted]");
    EXPECT_EQ (goneRow.colour, 0xff555555u);
    EXPECT_FLOAT_EQ (goneRow.fraction, 0.25f);

    const auto empty = buildCategoryRows ({}, {}, {});
    ASSERT_EQ (empty.size(), 7u);
    EXPECT_FLOAT_EQ (empty[0].fraction, 0.0f);
}

TEST (LearningModelFigures, ManualClassificationsCountNonEmptyEntries)
{
    EXPECT_EQ (countManualClassifications (""), 0);
    EXPECT_EQ (countManualClassifications ("|"), 0);
    EXPECT_EQ (countManualClassifications ("/a.wav\tKick\tff0000"), 1);
    // A bar inside quotes separates entries too. The pieces are the /a.wav entry, an empty one,
    // the two halves of the quoted name and an empty one, which leaves three.
    EXPECT_EQ (countManualClassifications ("/a.wav\tKick\tff0000||/b \"x|y\".wav\tSnare\t00ff00|"), 3);
}

} // namespace tx5
