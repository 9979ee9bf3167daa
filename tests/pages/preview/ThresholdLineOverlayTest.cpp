/*
 * Checks the overlay that shows the gate, compressor and limiter thresholds as pairs of lines
 * mirrored about the centre, and lets the user drag them. Static functions convert between a level
 * in dB and a height in pixels; hit testing and dragging depend on both directions agreeing. A
 * press picks a visible line, the drag turns the pointer's height into a level within that line's
 * range and reports it through the line's callback, and the release lets go. A press that meets no
 * line goes on to the parent component, along with its drag and release.
 */
#include "pages/preview/ThresholdLineOverlay.h"

#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
// upper is the expected y of the upper line of the pair; the lower one is its mirror image, height
// - upper.
struct LevelCase
{
    float dB;
    int height;
    int upper;
};

// The line sits at centre * (1 - a) with a = 10^(dB / 20), cut to whole pixels. For -6 dB and
// height 200: a = 0.501, 100 * 0.499 = 49.9, so 49.
const LevelCase levelCases[] = {
    { 0.0f, 200, 0 },      // the top edge
    { 5.0f, 200, 0 },      // above 0 dB is clamped
    { -6.0f, 200, 49 },    // a = 0.501: about a quarter of the height
    { -20.0f, 200, 90 },   // a = 0.1
    { -60.0f, 200, 99 },   // next to the centre
    { -90.0f, 200, 99 },   // clamped to -60
    { -6.0f, 0, 0 },       // no height: everything on 0
};

class ThresholdOverlayFixture : public ::testing::Test
{
protected:
    ThresholdLineOverlay overlay_;
    // Callback calls in order: 1 for the gate, 2 for the compressor, 3 for the limiter, each with
    // the level reported.
    std::vector<std::pair<int, float>> calls_;

    void SetUp() override
    {
        // Height 200 puts the centre at y 100, the point from which the positions in these tests
        // are counted.
        overlay_.setSize (400, 200);
        overlay_.onGateThresholdChanged = [this] (float v) { calls_.emplace_back (1, v); };
        overlay_.onCompressorThresholdChanged = [this] (float v) { calls_.emplace_back (2, v); };
        overlay_.onLimiterThresholdChanged = [this] (float v) { calls_.emplace_back (3, v); };
    }

    void drag (int fromY, int toY)
    {
        overlay_.mouseDown (test::makeMouseEvent (overlay_, { 200, fromY }, { 200, fromY }));
        // The second point remains the place of the press, while the first is where the pointer is
        // now.
        overlay_.mouseDrag (test::makeMouseEvent (overlay_, { 200, toY }, { 200, fromY }, juce::ModifierKeys::leftButtonModifier, true));
        overlay_.mouseUp (test::makeMouseEvent (overlay_, { 200, toY }, { 200, fromY }));
    }
};
} // namespace

TEST (ThresholdLineGeometry, LevelToPosition)
{
    for (const auto& c : levelCases)
    {
        EXPECT_EQ (ThresholdLineOverlay::upperYFor (c.dB, c.height), c.upper) << c.dB << " dB, H " << c.height;
    }
}

TEST (ThresholdLineGeometry, PositionToLevel)
{
    EXPECT_FLOAT_EQ (ThresholdLineOverlay::levelAt (0.0f, 200), 0.0f);
    EXPECT_FLOAT_EQ (ThresholdLineOverlay::levelAt (-50.0f, 200), 0.0f);   // above the top
    EXPECT_FLOAT_EQ (ThresholdLineOverlay::levelAt (250.0f, 200), 0.0f);   // below the bottom
    // 90 and 110 are both 10 px from the centre: 10 / 100 = 0.1, which is -20 dB on either side.
    EXPECT_NEAR (ThresholdLineOverlay::levelAt (90.0f, 200), -20.0f, 1.0e-4f);
    EXPECT_NEAR (ThresholdLineOverlay::levelAt (110.0f, 200), -20.0f, 1.0e-4f);
    // At the centre a is 0, whose logarithm has no finite value, so the floor of -60 applies.
    EXPECT_FLOAT_EQ (ThresholdLineOverlay::levelAt (100.0f, 200), -60.0f);
    EXPECT_FLOAT_EQ (ThresholdLineOverlay::levelAt (37.0f, 0), -60.0f);
    // Labels cut toward zero, so -0.1 reads as 0 and -40.7 as -40.
    EXPECT_EQ (ThresholdLineOverlay::labelText ("LIMIT", -0.1f), "LIMIT 0 dB");
    EXPECT_EQ (ThresholdLineOverlay::labelText ("GATE", -40.7f), "GATE -40 dB");
}

TEST_F (ThresholdOverlayFixture, HitOrderIsGateThenCompressorThenLimiter)
{
    // The three lines are 3 px apart, so y 52 is within reach of each. Only visibility and the
    // order of the checks decide, and the lines are switched on from last to first in that order.
    overlay_.setGateThreshold (-6.0f);       // y 49
    overlay_.setCompressorThreshold (-6.5f); // y 52
    overlay_.setLimiterThreshold (-7.0f);    // y 55
    EXPECT_EQ (overlay_.hitTest (52.0f), ThresholdLineOverlay::none); // nothing visible yet

    overlay_.setLimiterVisible (true);
    EXPECT_EQ (overlay_.hitTest (52.0f), ThresholdLineOverlay::limiter);
    overlay_.setCompressorVisible (true);
    EXPECT_EQ (overlay_.hitTest (52.0f), ThresholdLineOverlay::compressor);
    overlay_.setGateVisible (true);
    EXPECT_EQ (overlay_.hitTest (52.0f), ThresholdLineOverlay::gate);
    EXPECT_EQ (overlay_.hitTest (200.0f - 52.0f), ThresholdLineOverlay::gate); // the lower line
    EXPECT_EQ (overlay_.hitTest (63.0f), ThresholdLineOverlay::limiter);       // 8 px from 55 only
    // 64 - 55 = 9 px, one beyond the reach of 8.
    EXPECT_EQ (overlay_.hitTest (64.0f), ThresholdLineOverlay::none);
}

TEST_F (ThresholdOverlayFixture, DragsReportLevelsWithinTheirRanges)
{
    overlay_.setGateVisible (true);
    // Starts on the gate's initial level of -40 dB and ends on the centre.
    drag (ThresholdLineOverlay::upperYFor (-40.0f, 200), 100);
    // One gesture gives one call, although the release repeats the last position.
    ASSERT_EQ (calls_.size(), 1u);
    EXPECT_EQ (calls_[0].first, 1);
    EXPECT_FLOAT_EQ (calls_[0].second, -60.0f);
    EXPECT_FLOAT_EQ (overlay_.getGateThreshold(), -60.0f);
    EXPECT_EQ (overlay_.getDraggedLine(), ThresholdLineOverlay::none);

    overlay_.setGateVisible (false);
    overlay_.setLimiterVisible (true);
    // The press at the top edge catches the limiter at its initial level. The centre would mean
    // -60 dB, but the limiter's range ends at -20.
    drag (0, 100);
    ASSERT_EQ (calls_.size(), 2u);
    EXPECT_EQ (calls_[1].first, 3);
    EXPECT_FLOAT_EQ (calls_[1].second, -20.0f); // the limiter's floor

    overlay_.setLimiterVisible (false);
    overlay_.setCompressorVisible (true);
    // The compressor starts at -12 dB, so the press has to land there to catch it.
    const int compY = ThresholdLineOverlay::upperYFor (-12.0f, 200);
    drag (compY, -30); // above the top: 0 dB
    ASSERT_EQ (calls_.size(), 3u);
    EXPECT_EQ (calls_[2].first, 2);
    EXPECT_FLOAT_EQ (calls_[2].second, 0.0f);
    // The line now lies at y 0 and is caught again, but a level that doesn't change isn't
    // reported.
    drag (0, 0);       // still 0 dB: no call
    EXPECT_EQ (calls_.size(), 3u);
}

TEST_F (ThresholdOverlayFixture, SettersClampAndIgnoreTinyChanges)
{
    overlay_.setLimiterThreshold (-30.0f);
    EXPECT_FLOAT_EQ (overlay_.getLimiterThreshold(), -20.0f);
    overlay_.setGateThreshold (-70.0f);
    EXPECT_FLOAT_EQ (overlay_.getGateThreshold(), -60.0f);
    // Only 0.005 dB from the initial -12, too little to count as a change, so the old value stays.
    overlay_.setCompressorThreshold (-12.005f);
    EXPECT_FLOAT_EQ (overlay_.getCompressorThreshold(), -12.0f);
    overlay_.setCompressorThreshold (3.0f);
    EXPECT_FLOAT_EQ (overlay_.getCompressorThreshold(), 0.0f);
}

TEST_F (ThresholdOverlayFixture, ZeroHeightCollapsesEverythingAndDragsGiveMinusSixty)
{
    overlay_.setSize (400, 0);
    overlay_.setCompressorVisible (true);
    // Without height all lines fall on y 0, and the compressor is the only visible one. The drag
    // then has no scale to work with and gives the floor wherever it ends.
    EXPECT_EQ (overlay_.hitTest (0.0f), ThresholdLineOverlay::compressor);
    drag (0, 5);
    ASSERT_EQ (calls_.size(), 1u);
    EXPECT_FLOAT_EQ (calls_[0].second, -60.0f);
}

TEST_F (ThresholdOverlayFixture, PaintsVisibleLinesWithoutFault)
{
    overlay_.setGateVisible (true);
    overlay_.setLimiterVisible (true);
    // Cleared to transparent, so a pixel with any alpha was painted by the overlay.
    juce::Image image (juce::Image::ARGB, 400, 200, true);
    {
        // The graphics context is gone before the pixels are read, so all drawing has reached the
        // image.
        juce::Graphics g (image);
        overlay_.paint (g);
    }
    const int gateY = ThresholdLineOverlay::upperYFor (-40.0f, 200);
    EXPECT_GT (image.getPixelAt (2, gateY).getAlpha(), 0);   // a dash starts at x 0
    // y 150 is halfway between the gate lines near the centre and the limiter's lower line near
    // the bottom edge.
    EXPECT_EQ (image.getPixelAt (200, 150).getAlpha(), 0);   // between the lines stays clear
}

} // namespace tx5

namespace tx5
{

namespace
{
/** Records the presses and releases its overlay passes on. */
struct RecordingParent final : juce::Component
{
    // Stores y as the parent receives it, which reveals whether it was converted to the parent's
    // coordinates.
    std::vector<juce::String> events;
    void mouseDown (const juce::MouseEvent& e) override { events.push_back ("down " + juce::String (e.y)); }
    void mouseDrag (const juce::MouseEvent& e) override { events.push_back ("drag " + juce::String (e.y)); }
    void mouseUp (const juce::MouseEvent& e) override { events.push_back ("up " + juce::String (e.y)); }
};
} // namespace

TEST (ThresholdLineOverlayParent, APressOffTheLinesReachesThePageAndSoDoItsDragAndRelease)
{
    RecordingParent parent;
    parent.setSize (400, 300);
    ThresholdLineOverlay overlay;
    parent.addAndMakeVisible (overlay);
    // The overlay lies 50 px down in the parent, so its y 20 must arrive as 70 and its y 25 as 75.
    overlay.setBounds (0, 50, 400, 200);
    overlay.setGateVisible (true);

    // y = 20 in the overlay is far from the gate line at -40 dB (98 and 102).
    overlay.mouseDown (test::makeMouseEvent (overlay, { 10, 20 }, { 10, 20 }));
    // Drag and release follow the press: once that went to the parent, they go there too.
    overlay.mouseDrag (test::makeMouseEvent (overlay, { 30, 25 }, { 10, 20 }, juce::ModifierKeys::leftButtonModifier, true));
    overlay.mouseUp (test::makeMouseEvent (overlay, { 30, 25 }, { 10, 20 }));
    EXPECT_EQ (parent.events, (std::vector<juce::String> { "down 70", "drag 75", "up 75" }));

    // A drag of the line itself stays in the overlay.
    parent.events.clear();
    const int lineY = ThresholdLineOverlay::upperYFor (-40.0f, 200);
    overlay.mouseDown (test::makeMouseEvent (overlay, { 10, lineY }, { 10, lineY }));
    overlay.mouseDrag (test::makeMouseEvent (overlay, { 10, lineY - 30 }, { 10, lineY }, juce::ModifierKeys::leftButtonModifier, true));
    overlay.mouseUp (test::makeMouseEvent (overlay, { 10, lineY - 30 }, { 10, lineY }));
    EXPECT_TRUE (parent.events.empty());
    EXPECT_LT (overlay.getGateThreshold(), -10.0f);
}

} // namespace tx5
