#include "pages/preview/PreviewWorkflow.h"

#include <gtest/gtest.h>

namespace tx5
{

using namespace previewWorkflow;

struct PillCase
{
    int currentStep;
    int pill;
    const char* text;
    juce::uint32 background;
    juce::uint32 textColour;
    bool clickable;
};

class PillLookTest : public ::testing::TestWithParam<PillCase>
{
};

TEST_P (PillLookTest, TextColoursAndClickability)
{
    const auto& c = GetParam();
    const auto look = pillLook (c.pill, c.currentStep);
    EXPECT_EQ (look.text, c.text);
    EXPECT_EQ (look.background.getARGB(), c.background);
    EXPECT_EQ (look.textColour.getARGB(), c.textColour);
    EXPECT_EQ (look.clickable, c.clickable);
}

INSTANTIATE_TEST_SUITE_P (Steps, PillLookTest,
                          ::testing::Values (PillCase { 0, 0, "LENGTH", 0xff00FF88, 0xff000000, true },
                                             PillCase { 0, 1, "TEMPO", 0xff21262d, 0xff484f58, false },
                                             PillCase { 1, 0, "LENGTH [OK]", 0xff3d4f3d, 0xff8b9a8b, true },
                                             PillCase { 1, 1, "TEMPO", 0xff00FF88, 0xff000000, true },
                                             PillCase { 1, 2, "PROCESS", 0xff21262d, 0xff484f58, false },
                                             PillCase { 2, 1, "TEMPO [OK]", 0xff3d4f3d, 0xff8b9a8b, true },
                                             PillCase { 3, 2, "PROCESS [OK]", 0xff3d4f3d, 0xff8b9a8b, true },
                                             PillCase { 3, 3, "SLICE", 0xff00FF88, 0xff000000, true }));

TEST (PreviewWorkflow, ContinueButtonPerStep)
{
    EXPECT_FALSE (continueLook (0, false, true, true).enabled);
    EXPECT_TRUE (continueLook (0, true, false, false).enabled);

    const auto waiting = continueLook (1, true, true, false);
    EXPECT_EQ (waiting.text, "Continue (waiting...)");
    EXPECT_FALSE (waiting.enabled);
    EXPECT_EQ (waiting.background.getARGB(), 0xff404040u);
    EXPECT_FALSE (continueLook (1, true, false, true).enabled);
    EXPECT_TRUE (continueLook (1, true, true, true).enabled);
    EXPECT_EQ (continueLook (1, true, true, true).text, "Continue");

    EXPECT_EQ (continueLook (2, false, false, false).background.getARGB(), 0xff238636u);
    const auto slice = continueLook (3, false, false, false);
    EXPECT_EQ (slice.text, "PROCESS");
    EXPECT_EQ (slice.background.getARGB(), 0xff00FF88u);
}

TEST (PreviewWorkflow, SelectionLabel)
{
    const auto ok = selectionLabel (0, 3.0, 1.0, false, 0.0, 0.0);
    EXPECT_EQ (ok.text, "Selection: 1.00s -> 3.00s  (2.00s) OK");
    EXPECT_EQ (ok.colour.getARGB(), 0xff00FF88u);

    const auto tooShort = selectionLabel (0, 1.0, 1.05, false, 0.0, 0.0);
    EXPECT_EQ (tooShort.text, "Selection: 1.00s -> 1.05s  (0.05s) (too short)");
    EXPECT_EQ (tooShort.colour.getARGB(), 0xffFF6B6Bu);

    const auto locked = selectionLabel (1, 0.0, 0.0, true, 0.5, 2.5);
    EXPECT_EQ (locked.text, "Selection: 0.50s -> 2.50s  (2.00s) [locked]");
    EXPECT_EQ (locked.colour.getARGB(), 0xff00FFFFu);

    EXPECT_TRUE (selectionLabel (0, 1.0, 1.0, false, 0.0, 0.0).text.isEmpty());
    EXPECT_TRUE (selectionLabel (2, 1.0, 2.0, false, 1.0, 2.0).text.isEmpty());
}

TEST (PreviewWorkflow, HintsAndZoomToSelection)
{
    EXPECT_EQ (stepHint (0, false, true), "TIP: Click and drag on the waveform to select a region, or use 'Select All'");
    EXPECT_EQ (stepHint (0, true, true), "TIP: Click 'Continue' when ready, or adjust your selection");
    EXPECT_EQ (stepHint (3, false, false), "MANUAL mode: Choose granularity, right-click drag to erase slices");

    EXPECT_FLOAT_EQ (zoomForSelection (2.0, 8.0), (float) (0.8333333333333334 * 4.0));
    EXPECT_FLOAT_EQ (zoomForSelection (8.0, 8.0), 1.0f);
    EXPECT_FLOAT_EQ (zoomForSelection (0.001, 1000.0), 512.0f);
}

} // namespace tx5
