/*
 * Checks the Engine Lab page by its rendered pixels and by the room its controls get. The first
 * two tests bring the page into a state, take a picture with shoot and count pixels of a given
 * colour inside the bounds the page reports. The sized tests lay the page out at two window sizes
 * and check that controls stay inside, apart and readable. The counts are low floors, so blended
 * glyph edges do not decide a result.
 */
#include "EngineLabTestSupport.h"

#include "support/LayoutChecks.h"


namespace tx5
{
namespace
{

/** Renders the page, keeps the picture and returns it. */
juce::Image shoot (juce::Component& page, const juce::String& name)
{
    // The picture on disk is for people to look at. The returned one is rendered anew and turned
    // into ARGB, so that pixels are read in one format.
    const auto png = test::makeTempFolder ("shots").getChildFile (name + ".png");
    EXPECT_TRUE (test::saveSnapshot (page, png));
    return page.createComponentSnapshot (page.getLocalBounds()).convertedToFormat (juce::Image::ARGB);
}

void expectNear (juce::Colour actual, juce::Colour expected, int tolerance, const char* what)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << what;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << what;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << what;
}

/** Pixels inside the area that pass the test. */
int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    // The right and bottom edges are exclusive, as in the rectangle itself, so adjoining areas
    // share no pixel.
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += test (image.getPixelAt (x, y)) ? 1 : 0;
    return count;
}

using EngineLabLook = test::EngineLabFixture;

TEST_F (EngineLabLook, SimpleWithItsPanelAndALoadedFile)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    page_->fileChosen (input_);
    const auto image = shoot (*page_, "engine_lab_simple");

    // The background runs from ff2a2a2a at the top to ff0d0d0d at the bottom.
    expectNear (image.getPixelAt (2, 0), juce::Colour (0xff2a2a2a), 1, "top edge");
    // Row 699 is the last one of the fixture's page. Column 2 lies in the 12 px margin, so no
    // control covers the background there.
    expectNear (image.getPixelAt (2, 699), juce::Colour (0xff0d0d0d), 1, "bottom edge");
    // Halfway between 0x2a and 0x0d is 27.5, so rounding and the pixel's centre need a little more
    // tolerance than the two ends.
    expectNear (image.getPixelAt (2, 350), juce::Colour (0xff2a2a2a).interpolatedWith (juce::Colour (0xff0d0d0d), 0.5f), 2,
                "middle");

    // The limits lie well short of pure cyan, so the partly covered edge pixels of letters still
    // count.
    const auto cyan = [] (juce::Colour c) { return c.getRed() < 80 && c.getGreen() > 180 && c.getBlue() > 180; };
    const auto light = [] (juce::Colour c) { return c.getRed() > 150 && c.getGreen() > 150 && c.getBlue() > 150; };
    EXPECT_GT (countPixels (image, page_->getTitleLabel().getBounds(), cyan), 60) << "the cyan title";
    EXPECT_GT (countPixels (image, page_->getFileLabel().getBounds(), light), 20) << "the file's name";

    // The panel shows its fifteen labelled sliders: light label text in each label's strip.
    const auto panel = page_->getSimpleParamsPanel().getBounds();
    for (int i = 0; i < engineLabParameterCount; ++i)
    {
        // A label's bounds are relative to the panel, so the panel's position is added to reach
        // the picture's coordinates. A label at (2, 2) in a panel at (16, 134) is looked for at
        // (18, 136).
        const auto label = page_->getParameterLabel (i).getBounds() + panel.getPosition();
        EXPECT_GT (countPixels (image, label, light), 10) << engineLabParameters()[(size_t) i].label;
    }
    const auto reverse = page_->getReverseToggle().getBounds() + panel.getPosition();
    EXPECT_GT (countPixels (image, reverse, light), 10) << "Reverse";
    // The grid is empty: nothing but the background right of the panel.
    const auto grid = page_->getVariationGrid().getBounds().reduced (20);
    EXPECT_EQ (countPixels (image, grid, light), 0);
}

TEST_F (EngineLabLook, DynamicWithAGridOfGeneratedVariations)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    page_->fileChosen (input_);
    selectEngine ("dynamic");
    page_->generateVariations();
    // The count slider starts at 10, so ten items must have replaced the placeholders before the
    // picture is taken.
    ASSERT_TRUE (waitForItems (10));
    service_->joinAll();
    const auto image = shoot (*page_, "engine_lab_dynamic");

    // No panel: the grid starts at the margin and its cells carry the dynamic engine's gold.
    EXPECT_FALSE (page_->getSimpleParamsPanel().isVisible());
    auto& grid = page_->getVariationGrid();
    ASSERT_EQ (grid.getX(), 12);
    // Red and green must both exceed blue by more than 30. The grey background has equal parts and
    // can never pass.
    const auto gold = [] (juce::Colour c) { return c.getRed() > c.getBlue() + 30 && c.getGreen() > c.getBlue() + 30; };
    for (int i = 0; i < grid.getNumCells(); ++i)
    {
        const auto cell = grid.getCell (i)->getBounds() + grid.getPosition();
        // The edge is left out of the count, but the floor is a quarter of the whole cell.
        EXPECT_GT (countPixels (image, cell.reduced (5), gold), cell.getWidth() * cell.getHeight() / 4) << "cell " << i;
    }
    // The panel's strip now shows the grid's first column, not sliders.
    EXPECT_LT (grid.getCell (0)->getX() + grid.getX(), 20);
}

/** Every control of the page, the simple engine's panel included. */
std::vector<const juce::Component*> controlsOf (EngineLabPage& page)
{
    std::vector<const juce::Component*> controls { &page.getTitleLabel(), &page.getLoadButton(), &page.getEngineBox(),
                                                   &page.getPreserveAdsrToggle(), &page.getRateLabel(),
                                                   &page.getRateSlider(), &page.getStrengthLabel(),
                                                   &page.getStrengthSlider(), &page.getCountLabel(),
                                                   &page.getCountSlider(), &page.getGenerateButton(),
                                                   &page.getReverseToggle() };
    for (int i = 0; i < engineLabParameterCount; ++i)
    {
        controls.push_back (&page.getParameterLabel (i));
        controls.push_back (&page.getParameterSlider (i));
    }
    return controls;
}

/** The page at the window's default size and at the plug-in editor's smallest, inside the root's 4 px inset. */
class EngineLabSizes : public test::EngineLabFixture, public ::testing::WithParamInterface<juce::Point<int>>
{
};

TEST_P (EngineLabSizes, EveryControlHasItsWholeRoomAndShowsItsText)
{
    // The program's look is set up before the page is laid out and stays until the end, so texts
    // are measured with the fonts it draws.
    const test::ProgramLookAndFeel lookAndFeel;
    page_->setSize (GetParam().x, GetParam().y);
    const auto controls = controlsOf (*page_);
    test::expectInside (*page_, page_->getLocalBounds(), controls);
    test::expectApart (*page_, controls);
    test::expectTextsFit ({ &page_->getTitleLabel(), &page_->getLoadButton(), &page_->getPreserveAdsrToggle(),
                            &page_->getRateLabel(), &page_->getStrengthLabel(), &page_->getCountLabel(),
                            &page_->getGenerateButton(), &page_->getReverseToggle() });
    for (auto* slider : { &page_->getRateSlider(), &page_->getStrengthSlider(), &page_->getCountSlider() })
        EXPECT_GE (slider->getHeight(), 24) << "a slider with its value box";
    shoot (*page_, "engine_lab_" + juce::String (GetParam().x) + "x" + juce::String (GetParam().y));
}

// Windows of 1100 x 750 and 800 x 500 lose 4 px on each side, which gives 1092 x 742 and 792 x
// 492. The test names use an x because only letters, digits and underscores are allowed in them.
INSTANTIATE_TEST_SUITE_P (WindowSizes, EngineLabSizes,
                          ::testing::Values (juce::Point<int> (1092, 742), juce::Point<int> (792, 492)),
                          [] (const auto& info) { return std::to_string (info.param.x) + "x" + std::to_string (info.param.y); });

} // namespace
} // namespace tx5
