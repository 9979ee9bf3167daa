/*
 * Opens the roll editor on a StepData and drives it by key presses, button clicks and setters.
 * Results are read back in two ways: getEditedStep gives the popup's working copy, and the
 * fixture's vectors and counter record what reached the apply, preview and cancel callbacks.
 * Clicks sent with triggerClick arrive through the message queue, so those tests pump messages
 * before they look; keys and setters act at once. The last two tests check pixels and layout
 * instead of state.
 */
#include "sequencer/RatchetEditorPopup.h"

#include "support/LayoutChecks.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

class RatchetEditorPopupTest : public ::testing::Test
{
protected:
    // The callbacks capture the fixture, so a popup must not outlive it. Popups opened in the same
    // test share one set of records.
    std::unique_ptr<RatchetEditorPopup> open (const StepData& data)
    {
        return std::make_unique<RatchetEditorPopup> (
            data, [this] (const StepData& d) { applied.push_back (d); }, [this] { ++cancels; },
            [this] (const StepData& d) { previews.push_back (d); });
    }

    // Goes through the whole row rather than stopping at the first match, so a second selected
    // button is reported as a failure. Returns -1 when none is selected.
    static int selectedIndex (std::function<juce::TextButton& (int)> button, int count)
    {
        int selected = -1;
        for (int i = 0; i < count; ++i)
            if (RatchetEditorPopup::isSelected (button (i)))
            {
                EXPECT_EQ (selected, -1) << "two buttons selected";
                selected = i;
            }
        return selected;
    }

    // The key code is lower case while the text character stays as typed: 'R' gives code 'r' and
    // text 'R'. Shift is not derived from the capital and has to be passed in mods.
    static juce::KeyPress key (char c, juce::ModifierKeys mods = {})
    {
        return juce::KeyPress ((int) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) c), mods, (juce::juce_wchar) c);
    }

    std::vector<StepData> applied, previews;
    int cancels = 0;
};

TEST_F (RatchetEditorPopupTest, ASingleHitShowsOneNoStyleAndFlat)
{
    auto popup = open (StepData());
    EXPECT_EQ (popup->getWidth(), 280);
    EXPECT_EQ (popup->getHeight(), RatchetEditorPopup::popupHeight);
    EXPECT_EQ (RatchetEditorPopup::rollSummary (popup->getEditedStep()), "Single Hit");
    EXPECT_EQ (selectedIndex ([&] (int i) -> juce::TextButton& { return popup->getHitButton (i); }, 7), 0);
    EXPECT_EQ (selectedIndex ([&] (int i) -> juce::TextButton& { return popup->getStyleButton (i); }, 6), 0);
    EXPECT_EQ (selectedIndex ([&] (int i) -> juce::TextButton& { return popup->getShapeButton (i); }, 4), 0);
}

TEST_F (RatchetEditorPopupTest, StyleKeysTurnASingleHitIntoARoll)
{
    auto popup = open (StepData());
    EXPECT_TRUE (popup->keyPressed (key ('r')));
    EXPECT_EQ (popup->getEditedStep().rollStyle, 1);
    EXPECT_EQ (popup->getEditedStep().rollCount, 2);
    EXPECT_EQ (RatchetEditorPopup::rollSummary (popup->getEditedStep()), "2R");

    auto shifted = open (StepData());
    EXPECT_TRUE (shifted->keyPressed (key ('R', juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (shifted->getEditedStep().rollStyle, 1);
    EXPECT_EQ (shifted->getEditedStep().rollCount, 4);

    // Starts from the four-hit roll made above, so the shifted T replaces an existing count with 3
    // instead of keeping 4.
    EXPECT_TRUE (shifted->keyPressed (key ('T', juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (shifted->getEditedStep().rollStyle, 2);
    EXPECT_EQ (shifted->getEditedStep().rollCount, 3);
    EXPECT_FALSE (shifted->keyPressed (key ('x')));
}

TEST_F (RatchetEditorPopupTest, NoStyleOrTheKeyOneMakeASingleHit)
{
    StepData roll;
    roll.rollStyle = 2;
    roll.rollCount = 6;
    auto popup = open (roll);
    popup->getStyleButton (0).triggerClick();
    test::pumpMessages (10);
    EXPECT_EQ (popup->getEditedStep().rollStyle, 0);
    EXPECT_EQ (popup->getEditedStep().rollCount, 1);

    auto keyed = open (roll);
    EXPECT_TRUE (keyed->keyPressed (key ('1')));
    EXPECT_EQ (keyed->getEditedStep().rollStyle, 0);
    EXPECT_EQ (keyed->getEditedStep().rollCount, 1);

    // The popup is now at one hit with style 0. A count above one needs a style, so key 3 also
    // sets style 1.
    EXPECT_TRUE (keyed->keyPressed (key ('3')));
    EXPECT_EQ (keyed->getEditedStep().rollStyle, 1);
    EXPECT_EQ (keyed->getEditedStep().rollCount, 3);
}

TEST_F (RatchetEditorPopupTest, TwelveHitsOnASingleHitPickEvenSpacing)
{
    auto popup = open (StepData());
    // The index is the button's place in the row, not its count: 6 is the last of seven and stands
    // for 12 hits.
    popup->getHitButton (6).triggerClick();
    test::pumpMessages (10);
    EXPECT_EQ (popup->getEditedStep().rollCount, 12);
    EXPECT_EQ (popup->getEditedStep().rollStyle, 1);
    EXPECT_TRUE (RatchetEditorPopup::isSelected (popup->getHitButton (6)));
    EXPECT_TRUE (RatchetEditorPopup::isSelected (popup->getStyleButton (1)));
}

TEST_F (RatchetEditorPopupTest, CountStyleAndShapeChangesPreviewButIntensityDoesNot)
{
    auto popup = open (StepData());
    popup->setHitCount (4);
    popup->setRollStyle (3);
    popup->setVelocityShape (2);
    // One preview per setter, and the last one carries the earlier edits too, since the three
    // setters work on the same step.
    ASSERT_EQ (previews.size(), 3u);
    EXPECT_EQ (previews.back().velocityShape, 2);
    EXPECT_EQ (previews.back().rollStyle, 3);

    // The synchronous notification runs the slider's listeners inside setValue, so a preview sent
    // by them would already be counted below.
    popup->getIntensitySlider().setValue (1.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (popup->getEditedStep().rollIntensity, 1.25f);
    EXPECT_EQ (previews.size(), 3u);
}

TEST_F (RatchetEditorPopupTest, ACountWithoutAButtonSelectsNone)
{
    StepData stored;
    stored.rollStyle = 1;
    stored.rollCount = 5;
    auto popup = open (stored);
    EXPECT_EQ (selectedIndex ([&] (int i) -> juce::TextButton& { return popup->getHitButton (i); }, 7), -1);
    EXPECT_EQ (RatchetEditorPopup::rollSummary (popup->getEditedStep()), "5R");
}

TEST_F (RatchetEditorPopupTest, ReturnAppliesAndEscapeCancels)
{
    StepData data;
    data.velocity = 0.6f;
    auto popup = open (data);
    popup->setHitCount (8);
    EXPECT_TRUE (popup->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_EQ (applied.size(), 1u);
    EXPECT_EQ (applied[0].rollCount, 8);
    // The record handed over is the whole step: velocity 0.6, which the popup was opened with and
    // no call here edits, comes back with the new count.
    EXPECT_FLOAT_EQ (applied[0].velocity, 0.6f);

    EXPECT_TRUE (popup->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (cancels, 1);
    EXPECT_EQ (applied.size(), 1u);
}

TEST_F (RatchetEditorPopupTest, ScreenshotOfAFourHitDecayRoll)
{
    StepData roll;
    roll.rollStyle = 1;
    roll.rollCount = 4;
    roll.velocityShape = 1;
    auto popup = open (roll);
    const auto png = test::makeTempFolder ("shots").getChildFile ("ratchet_popup.png");
    ASSERT_TRUE (test::saveSnapshot (*popup, png));

    const auto image = popup->createComponentSnapshot (popup->getLocalBounds());
    EXPECT_EQ (image.getPixelAt (4, 40), juce::Colour (0xff1a1a2e));          // background
    EXPECT_EQ (image.getPixelAt (4, 10), juce::Colour (0xff2a2a3e));          // header strip
    // x is 8 + 36 * 3 + 16 = 132: three steps of 36 past the left margin, then 16 pixels into the
    // fourth button.
    EXPECT_EQ (image.getPixelAt (8 + 36 * 3 + 16, 60).getGreen(), 0xff);      // the "4" button is selected (cyan)
    // The first hit, at full velocity, sits at the left end of the preview line.
    const auto hit = image.getPixelAt (18, popup->previewBox().getY() + 25);
    EXPECT_GT (hit.getBlue(), 0x80);
    EXPECT_GT (hit.getGreen(), 0x80);
}

TEST_F (RatchetEditorPopupTest, EveryRowHasItsOwnPlaceAndShowsItsText)
{
    // Declared before the popup, so it is destroyed after it.
    test::ProgramLookAndFeel lookAndFeel;
    StepData roll;
    roll.rollStyle = 1;
    roll.rollCount = 4;
    auto popup = open (roll);
    const auto controls = popup->controls();
    test::expectInside (*popup, popup->getLocalBounds(), controls);
    test::expectApart (*popup, controls);
    test::expectTextsFit (controls);

    // The hit diagram (dots and "4 hits") lies clear of every control and inside the popup.
    const auto box = popup->previewBox();
    EXPECT_TRUE (popup->getLocalBounds().contains (box));
    for (auto* control : controls)
        EXPECT_FALSE (control->getBounds().intersects (box)) << control->getBounds().toString().toStdString();

    // The value box of the intensity slider lies inside the slider.
    for (auto* child : popup->getIntensitySlider().getChildren())
        EXPECT_TRUE (popup->getIntensitySlider().getLocalBounds().contains (child->getBounds()));
}

} // namespace
} // namespace tx5
