/*
 * Renders a BaseSection into an image and checks its dark fill and left-aligned title by sampling
 * pixels and counting bright ones, with an untitled section as the counterpart.
 */
#include "editor/sections/BaseSection.h"

#include <gtest/gtest.h>

namespace tx5::tx4juce
{
namespace
{

// The 0xff141414 background is far below 0.5 brightness, so it adds nothing and the count comes
// from the light title text.
int brightPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
    return count;
}

TEST (BaseSection, FillsDarkAndDrawsItsTitleAtTheLeft)
{
    BaseSection titled ("Effects");
    titled.setSize (300, 40);
    const auto image = titled.createComponentSnapshot (titled.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (1, 1), juce::Colour (0xff141414));
    EXPECT_EQ (image.getPixelAt (298, 38), juce::Colour (0xff141414));
    EXPECT_GT (brightPixels (image, { 8, 8, 80, 24 }), 10) << "the title, left-aligned";
    EXPECT_EQ (brightPixels (image, { 150, 0, 150, 40 }), 0);

    BaseSection untitled ({});
    untitled.setSize (300, 40);
    EXPECT_EQ (brightPixels (untitled.createComponentSnapshot (untitled.getLocalBounds()), { 0, 0, 300, 40 }), 0);
}

} // namespace
} // namespace tx5::tx4juce
