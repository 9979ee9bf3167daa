#include "PatternPreviewFixture.h"

#include "support/LayoutChecks.h"

namespace tx5
{
namespace
{

using Dialog = PatternPreviewDialog;

struct GridCase
{
    const char* name;
    int bars;
    int gridSteps;
    bool triplet;
};

/** The dialog as a new user sees it, at the grids that give its widest, default and narrowest window. */
class PatternPreviewLayout : public test::PatternPreviewFixture, public ::testing::WithParamInterface<GridCase>
{
protected:
    /** Every control the dialog lays out (the step-analysis labels have no bounds: the panel paints them). */
    static std::vector<const juce::Component*> laidOutControls (const Dialog& dialog)
    {
        std::vector<const juce::Component*> controls;
        for (auto* child : dialog.getChildren())
            if (child->isVisible() && ! child->getBounds().isEmpty())
                controls.push_back (child);
        return controls;
    }

    /** The step-analysis panel as it is painted inside its area. */
    static juce::Rectangle<int> paintedPanel (juce::Rectangle<int> area)
    {
        const int w = juce::jmin (area.getWidth(), 500), h = juce::jmin (area.getHeight(), 120);
        return { area.getX() + juce::jmax (0, (area.getWidth() - w) / 2), area.getY() + juce::jmax (0, (area.getHeight() - h) / 2), w, h };
    }

    test::ProgramLookAndFeel lookAndFeel_;
};

TEST_P (PatternPreviewLayout, EveryControlLiesInsideApartAndShowsItsText)
{
    const auto& grid = GetParam();
    auto dialog = makeDialog ("Beat", grid.bars, grid.gridSteps);
    if (grid.triplet)
        dialog->getGridTypeCombo().setSelectedId (2, juce::sendNotificationSync);

    const auto controls = laidOutControls (*dialog);
    ASSERT_GE (controls.size(), 30u);
    test::expectInside (*dialog, dialog->getLocalBounds().reduced (15), controls);
    test::expectApart (*dialog, controls);
    test::expectTextsFit (controls);

    // The steps box agrees with the header's count.
    EXPECT_EQ (dialog->getStepsCombo().getText(), juce::String (dialog->getGridSize()));
    EXPECT_TRUE (dialog->getGridInfoLabel().getText().endsWith (juce::String (dialog->getGridSize()) + " steps"));

    // "Apply to Similar" lies clear of the painted panel and its feature bars.
    EXPECT_FALSE (dialog->getApplySimilarButton().getBounds().intersects (paintedPanel (dialog->getAnalysisPanelArea())));
    EXPECT_FALSE (dialog->getApplySimilarButton().getBounds().isEmpty());

    // A grid taller than its room scrolls, so the last row stays reachable.
    auto& viewport = dialog->getViewport();
    EXPECT_EQ (viewport.isVerticalScrollBarShown(), dialog->getContent().getHeight() > viewport.getHeight());

    EXPECT_TRUE (test::saveSnapshot (*dialog, test::makeTempFolder ("shots").getChildFile (
                                                  juce::String ("pattern_preview_layout_") + grid.name + ".png")));
}

INSTANTIATE_TEST_SUITE_P (Grids, PatternPreviewLayout,
                          ::testing::Values (GridCase { "binary16", 1, 16, false }, GridCase { "triplet", 1, 16, true },
                                             GridCase { "binary64", 4, 64, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tx5
