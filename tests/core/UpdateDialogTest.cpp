/*
 * Builds the update dialog from made-up release data and checks its button layout, log lines,
 * callbacks and painted pixels. The paint tests render the dialog into an image and count pixels
 * that differ from the background inside fixed rows, so they depend on the dialog's exact
 * geometry. The click tests go through the message queue, since a triggered click arrives later
 * than the call that asks for it.
 */
#include "core/UpdateDialog.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
// inkIn compares against this exactly, so it must equal the dialog's fill; one shade off and blank
// rows would count as full of ink.
const juce::Colour background (0xFF1A1A2E);

UpdateInfo makeInfo (std::string version, int notes)
{
    UpdateInfo info;
    info.updateAvailable = true;
    info.latestVersion = std::move (version);
    info.downloadUrl = "https://tobrix.example/download";
    for (int i = 0; i < notes; ++i)
        info.changes.push_back ("Change note number " + std::to_string (i + 1));
    return info;
}

/** The dialog's own painting, without its buttons. */
juce::Image paintOnly (UpdateDialog& dialog)
{
    // The image starts transparent, which also differs from the background, so a spot that paint
    // leaves uncovered counts as ink.
    juce::Image image (juce::Image::ARGB, dialog.getWidth(), dialog.getHeight(), true);
    juce::Graphics g (image);
    dialog.paint (g);
    return image;
}

/** Pixels of the area that are not the plain background. */
int inkIn (const juce::Image& image, juce::Rectangle<int> area)
{
    // The area must lie inside the image: JUCE returns transparent black for pixels beyond it, and
    // those would be counted.
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y) != background ? 1 : 0;
    return count;
}

// Rows for a 380 by 320 dialog with a margin of 24: they end at 24 + 332 = 356 on the right, and
// the buttons at 266 + 30 = 296. Note n starts at 60 + (n - 1) * 22.
const juce::Rectangle<int> titleRow (24, 24, 332, 28);
const juce::Rectangle<int> firstNoteRow (32, 60, 324, 22);
const juce::Rectangle<int> buttonRow (32, 266, 324, 30);
} // namespace

TEST (UpdateDialog, ButtonsSitInTheBottomRowWithTheirColours)
{
    // Has to exist before the dialog, because the constructor's own lines are checked below.
    test::LogCapture log;
    UpdateDialog dialog (makeInfo ("1.10.0", 2));

    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (0, 0, 380, 320));
    auto& updateNow = dialog.getUpdateNowButton();
    auto& later = dialog.getLaterButton();
    EXPECT_EQ (updateNow.getBounds(), juce::Rectangle<int> (126, 266, 120, 30));
    EXPECT_EQ (later.getBounds(), juce::Rectangle<int> (256, 266, 100, 30));
    EXPECT_EQ (updateNow.getButtonText(), "Update Now");
    EXPECT_EQ (later.getButtonText(), "Later");
    EXPECT_EQ (updateNow.findColour (juce::TextButton::buttonColourId), juce::Colour (0xFF00CF8A));
    EXPECT_EQ (updateNow.findColour (juce::TextButton::textColourOffId), juce::Colour (0xFFFFFFFF));
    EXPECT_EQ (later.findColour (juce::TextButton::buttonColourId), juce::Colour (0xFF333333));
    EXPECT_EQ (later.findColour (juce::TextButton::textColourOnId), juce::Colour (0xFFAAAAAA));

    EXPECT_EQ (log.lines(), juce::StringArray ({ "[UpdateDialog] === CONSTRUCTOR START ===", "[UpdateDialog]   updateAvailable: true",
                                                 "[UpdateDialog]   latestVersion: 1.10.0", "[UpdateDialog]   changes count: 2",
                                                 "[UpdateDialog] === CONSTRUCTOR END ===" }));
}

TEST (UpdateDialog, ClicksOnlyLogUntilTheOwnerSetsTheCallbacks)
{
    test::LogCapture log;
    UpdateDialog dialog (makeInfo ("1.10.0", 0));
    dialog.getUpdateNowButton().triggerClick();
    dialog.getLaterButton().triggerClick();
    // triggerClick posts a message instead of calling the handler, so nothing is logged until the
    // queue runs.
    test::pumpMessages (20);
    EXPECT_EQ (log.count ("[UpdateDialog] Update Now clicked"), 1);
    EXPECT_EQ (log.count ("[UpdateDialog] Later clicked"), 1);

    juce::StringArray calls;
    dialog.onUpdateNow = [&] { calls.add ("now"); };
    dialog.onLater = [&] { calls.add ("later"); };
    dialog.getLaterButton().triggerClick();
    dialog.getUpdateNowButton().triggerClick();
    test::pumpMessages (20);
    EXPECT_EQ (calls, juce::StringArray ({ "later", "now" }));
}

TEST (UpdateDialog, WithoutAnUpdateOnlyTheFrameIsPainted)
{
    auto info = makeInfo ("1.10.0", 3);
    // The three notes stay in the info, so blank rows show that the flag alone holds back title
    // and notes.
    info.updateAvailable = false;
    UpdateDialog dialog (info);
    const auto image = paintOnly (dialog);
    EXPECT_EQ (inkIn (image, titleRow), 0);
    EXPECT_EQ (inkIn (image, firstNoteRow.withHeight (3 * 22)), 0);
    EXPECT_EQ (image.getPixelAt (190, 160), background);
    EXPECT_NE (image.getPixelAt (190, 0), background); // the outline
}

TEST (UpdateDialog, NotesRunDownFromTheTitleAndUnderTheButtons)
{
    UpdateDialog titleOnly (makeInfo ("1.10.0", 0));
    const auto bare = paintOnly (titleOnly);
    EXPECT_GT (inkIn (bare, titleRow), 50);
    EXPECT_EQ (inkIn (bare, firstNoteRow), 0);

    // The tenth note covers 258 to 280 and the eleventh 280 to 302, so both reach into the button
    // row from 266 to 296.
    UpdateDialog twelve (makeInfo ("1.10.0", 12));
    const auto full = paintOnly (twelve);
    EXPECT_GT (inkIn (full, firstNoteRow), 30);
    EXPECT_GT (inkIn (full, firstNoteRow.translated (0, 9 * 22)), 30); // the tenth note, in the button row
    EXPECT_GT (inkIn (full, buttonRow), 60);
    // Notes keep their indent: nothing left of the bullet column.
    EXPECT_EQ (inkIn (full, { 24, 60, 8, 12 * 22 - 60 }), 0);
}

TEST (UpdateDialog, ALongVersionOrNoteStaysOnItsOwnLine)
{
    auto info = makeInfo (std::string (120, '9'), 0);
    info.changes.push_back (std::string (300, 'w'));
    UpdateDialog dialog (info);
    const auto image = paintOnly (dialog);
    // Shortened, not wrapped: nothing is drawn right of the content area or between the two lines.
    EXPECT_EQ (inkIn (image, { 357, 24, 18, 60 }), 0);
    // The title ends at 24 + 28 = 52 and the note starts at 60; a second title line would ink this
    // gap.
    EXPECT_EQ (inkIn (image, { 24, 53, 332, 6 }), 0);
    EXPECT_EQ (inkIn (image, firstNoteRow.translated (0, 22)), 0);
}

TEST (UpdateDialog, Screenshot)
{
    auto info = makeInfo ("1.10.0", 0);
    info.changes = { "Faster slicing of long loops", "New 808 detection", "A very long change note that does not fit on one line of the dialog" };
    UpdateDialog dialog (info);
    // Passes once the picture is saved; no pixels are compared.
    EXPECT_TRUE (test::saveSnapshot (dialog, test::makeTempFolder ("shots").getChildFile ("update_dialog.png")));
}

} // namespace tx5
