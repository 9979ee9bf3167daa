/*
 * Draws buttons and tree arrows into off-screen images and checks chosen pixels or the brightest
 * one, so no window is needed. render() calls the background and then the text drawing, as a JUCE
 * text button does, with hover and press passed as arguments instead of coming from a mouse. The
 * sample points belong to the sizes set in each case, so changing a size means choosing its points
 * again.
 */
#include "core/DropZoneLookAndFeel.h"
#include "core/Tx5LookAndFeel.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
juce::Image render (juce::LookAndFeel& lookAndFeel, juce::TextButton& button, bool highlighted, bool down)
{
    // JUCE images need sides of at least one pixel. The last argument clears the image to
    // transparent, which the alpha checks rely on.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, button.getWidth()), juce::jmax (1, button.getHeight()), true);
    juce::Graphics g (image);
    // No case expects a red fill, so a background drawn from this argument instead of the button's
    // colour would fail the fill checks.
    lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
    lookAndFeel.drawButtonText (g, button, highlighted, down);
    return image;
}

struct FillCase
{
    const char* name;
    bool ownColour;
    bool highlighted;
    bool down;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo (const FillCase& c, std::ostream* os)
{
    *os << c.name;
}

class Tx5ButtonFill : public ::testing::TestWithParam<FillCase>
{
};
} // namespace

TEST_P (Tx5ButtonFill, FillsWithTheButtonsColourForItsState)
{
    const auto& c = GetParam();
    Tx5LookAndFeel lookAndFeel;
    juce::TextButton button;
    button.setLookAndFeel (&lookAndFeel);
    button.setSize (80, 30);
    const auto own = juce::Colour (0xFF305070);
    if (c.ownColour)
        button.setColour (juce::TextButton::buttonColourId, own);

    const auto base = c.ownColour ? own : juce::Colour (Tx5LookAndFeel::buttonColour);
    // Down wins over highlighted. OwnColourDown passes both as true, so 0xFF305070 has to come out
    // darker, not brighter.
    const auto expected = c.down ? base.darker (0.2f) : c.highlighted ? base.brighter (0.1f) : base;
    // The button has no caption, so the centre of the 80 by 30 image shows the plain fill.
    const auto centre = render (lookAndFeel, button, c.highlighted, c.down).getPixelAt (40, 15);
    EXPECT_EQ (centre.getARGB(), expected.getARGB());
    button.setLookAndFeel (nullptr);
}

INSTANTIATE_TEST_SUITE_P (States, Tx5ButtonFill,
                          ::testing::Values (FillCase { "Normal", false, false, false }, FillCase { "Highlighted", false, true, false },
                                             FillCase { "Down", false, false, true }, FillCase { "OwnColour", true, false, false },
                                             FillCase { "OwnColourDown", true, true, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
// Starts from transparent black with brightness 0, so an empty image gives that colour back.
juce::Colour brightestPixel (const juce::Image& image)
{
    juce::Colour best (0x00000000);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > best.getBrightness())
                best = image.getPixelAt (x, y);
    return best;
}
} // namespace

TEST (Tx5LookAndFeel, ToggledButtonTextUsesTheOnColour)
{
    Tx5LookAndFeel lookAndFeel;
    juce::TextButton button ("MMMM");
    button.setSize (80, 30);
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xFFFF0000));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xFF00FF00));
    button.setToggleState (true, juce::dontSendNotification);

    juce::Image image (juce::Image::ARGB, 80, 30, true);
    juce::Graphics g (image);
    // Only the text is drawn on the transparent image, so the brightest pixel belongs to a letter.
    // The off colour is pure green and would fail both limits.
    lookAndFeel.drawButtonText (g, button, false, false);
    const auto text = brightestPixel (image);
    EXPECT_GT (text.getRed(), 200);
    EXPECT_LT (text.getGreen(), 40);
}

TEST (Tx5LookAndFeel, TinyButtonsDrawWithoutTrouble)
{
    Tx5LookAndFeel lookAndFeel;
    juce::TextButton button ("x");
    // Sides of one pixel leave no room for insets. There is nothing to compare here: the case
    // passes when drawing gets through.
    for (const auto& size : { juce::Point<int> (1, 30), juce::Point<int> (30, 1), juce::Point<int> (1, 1) })
    {
        button.setSize (size.x, size.y);
        render (lookAndFeel, button, true, false);
    }
}

TEST (Tx5LookAndFeel, TreeArrowsPointByStateAndBrightenOnHover)
{
    Tx5LookAndFeel lookAndFeel;
    auto draw = [&] (bool open, bool over)
    {
        juce::Image image (juce::Image::ARGB, 20, 20, true);
        juce::Graphics g (image);
        lookAndFeel.drawTreeviewPlusMinusBox (g, { 0.0f, 0.0f, 20.0f, 20.0f }, juce::Colours::red, open, over);
        return image;
    };

    const auto open = draw (true, false);
    EXPECT_EQ (open.getPixelAt (10, 6).getARGB(), 0xFFCCCCCCu); // top edge of a down triangle is filled
    EXPECT_EQ (open.getPixelAt (5, 15).getAlpha(), 0);          // its lower corners are empty

    const auto closed = draw (false, true);
    EXPECT_EQ (closed.getPixelAt (6, 10).getARGB(), 0xFFFFFFFFu); // left edge of a right triangle, hovered
    EXPECT_EQ (closed.getPixelAt (15, 5).getAlpha(), 0);
}

TEST (DropZoneLookAndFeel, OnlyTheFillAlphaChangesWithState)
{
    DropZoneLookAndFeel lookAndFeel;
    juce::TextButton button ("DROP DRUM STEM OR CLICK TO BROWSE");
    button.setSize (400, 160);

    const std::pair<bool, bool> states[] = { { false, false }, { true, false }, { false, true } };
    const float alphas[] = { 0.22f, 0.26f, 0.30f };
    for (int i = 0; i < 3; ++i)
    {
        const auto image = render (lookAndFeel, button, states[i].first, states[i].second);
        // A point inside the panel, clear of caption and border.
        const auto fill = image.getPixelAt (40, 40);
        // The tolerance covers rounding to 8 bits (0.22 * 255 = 56.1, stored as 56, read back as
        // about 0.2196) but stays below the 0.04 between neighbouring states.
        EXPECT_NEAR (fill.getFloatAlpha(), alphas[i], 0.01f) << i;
        const auto caption = brightestPixel (image);
        EXPECT_GE (caption.getRed(), 0xF0) << i;
        EXPECT_GE (caption.getBlue(), 0xF0) << i;
    }
}

TEST (DropZoneLookAndFeel, BorderIsDashed)
{
    DropZoneLookAndFeel lookAndFeel;
    juce::TextButton button;
    button.setSize (400, 160);
    const auto image = render (lookAndFeel, button, false, false);

    // Walk along the top edge: dashes and gaps alternate.
    int changes = 0;
    bool wasDash = false;
    for (int x = 40; x < 360; ++x)
    {
        // The normal fill has an alpha of only 0.22, so 0.5 separates a dash from a gap.
        const bool dash = image.getPixelAt (x, 1).getFloatAlpha() > 0.5f;
        changes += dash != wasDash ? 1 : 0;
        wasDash = dash;
    }
    // A solid line would give a single change, from the initial false to true. Each dash adds one
    // change going in and one coming out, so more than 20 means more than ten dashes along the 320
    // pixels.
    EXPECT_GT (changes, 20);
}

} // namespace tx5
