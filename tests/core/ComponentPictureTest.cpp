#include "core/ComponentPicture.h"

#include "support/ScaledPictures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
/** A translucent control with text, a thin rule and a rounded outline: what blurs first when scaled up. */
class Control final : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.setColour (juce::Colour (0xFF2A2A2A).withAlpha (0.8f));
        g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f);
        g.setColour (juce::Colour (0xFF00D4AA));
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 4.0f, 1.0f);
        g.drawHorizontalLine (getHeight() - 6, 6.0f, (float) getWidth() - 6.0f);
        g.setFont (juce::Font (15.0f, juce::Font::bold));
        g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
        if (marked)
        {
            g.setColour (juce::Colours::gold);
            g.fillEllipse (markArea().toFloat());
        }
    }

    // At odd coordinates: at 1.5x its edges fall inside pixels the picture shares with the rest.
    static juce::Rectangle<int> markArea() { return { 7, 9, 13, 11 }; }
    juce::String text { "HOME" };
    bool marked = false;
    int paints = 0;
};

/** A backdrop with fine stripes under the control, so a picture drawn a little off shows. */
class Page final : public juce::Component
{
public:
    Page()
    {
        setOpaque (true);
        addAndMakeVisible (control);
        // Odd corner and size: at 1.5x both fall between two pixels.
        control.setBounds (21, 47, 101, 33);
    }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xFF0D1117));
        g.setColour (juce::Colours::orange.withAlpha (0.4f));
        for (int x = 0; x < getWidth(); x += 3)
            g.fillRect (x, 0, 1, getHeight());
    }

    Control control;
};

juce::Image drawnPage (Page& page, float scale)
{
    return test::drawnAtScale (scale, page.getWidth(), page.getHeight(), [&page] (juce::Graphics& g) { page.paintEntireComponent (g, true); });
}

int redrawsOf (juce::Component& component)
{
    auto* picture = dynamic_cast<ComponentPicture*> (component.getCachedComponentImage());
    return picture != nullptr ? picture->getRedraws() : -1;
}

class ComponentPictureAtScale : public ::testing::TestWithParam<float>
{
};
} // namespace

TEST_P (ComponentPictureAtScale, LooksAsTheComponentDrawnStraightOntoThePage)
{
    const auto scale = GetParam();
    Page page;
    page.setSize (150, 100);
    const auto uncached = drawnPage (page, scale);

    ComponentPicture::attachTo (page.control);
    test::expectLooksAlike (drawnPage (page, scale), uncached, "first picture");
    // The kept picture, drawn again, and one part of it drawn afresh.
    test::expectLooksAlike (drawnPage (page, scale), uncached, "kept picture");
    page.control.marked = true;
    page.control.repaint (Control::markArea());
    const auto partly = drawnPage (page, scale);
    ComponentPicture::detachFrom (page.control);
    test::expectLooksAlike (partly, drawnPage (page, scale), "part drawn afresh");
}

INSTANTIATE_TEST_SUITE_P (Scales, ComponentPictureAtScale, ::testing::ValuesIn (test::lookScales));

TEST (ComponentPicture, IsDrawnAgainOnlyWhenTheComponentRepaintsOrTheScaleChanges)
{
    Page page;
    page.setSize (150, 100);
    ComponentPicture::attachTo (page.control);

    struct Step
    {
        float scale;
        bool repaintControl;
        int redraws;
    };
    // Frames at one scale reuse the picture; a window moved to a 2x monitor and back makes it twice more.
    for (const auto& step : { Step { 1.0f, false, 1 }, Step { 1.0f, false, 1 }, Step { 2.0f, false, 2 }, Step { 2.0f, false, 2 },
                              Step { 2.0f, true, 3 }, Step { 1.0f, false, 4 }, Step { 1.0f, false, 4 } })
    {
        if (step.repaintControl)
            page.control.repaint();
        drawnPage (page, step.scale);
        EXPECT_EQ (redrawsOf (page.control), step.redraws) << step.scale;
    }
    EXPECT_EQ (page.control.paints, 4);
}

} // namespace tx5
