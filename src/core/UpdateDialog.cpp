/*
 * Shows the result of an update check as a fixed-size panel with a title, a list of notes and two
 * buttons. The constructor copies the info, so a later check does not alter a dialog already open.
 * Clicks are only passed on to the owner's callbacks; the panel is painted by hand, while the
 * buttons are child components that draw themselves on top.
 */
#include "core/UpdateDialog.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog ("[UpdateDialog] " + line);
}

// Both text colours are set, so the label looks the same whatever the toggle state. Colours set on
// the button itself override those of the look-and-feel.
void styleButton (juce::TextButton& button, juce::Colour fill, juce::Colour textColour)
{
    button.setColour (juce::TextButton::buttonColourId, fill);
    button.setColour (juce::TextButton::textColourOnId, textColour);
    button.setColour (juce::TextButton::textColourOffId, textColour);
}

constexpr float cornerSize = 12.0f;
constexpr int titleHeight = 28;
constexpr int firstNoteOffset = 36;
constexpr int noteIndent = 8;
constexpr int buttonRowFromBottom = 54;
} // namespace

UpdateDialog::UpdateDialog (const UpdateInfo& info) : info_ (info)
{
    log ("=== CONSTRUCTOR START ===");
    log (juce::String ("  updateAvailable: ") + (info_.updateAvailable ? "true" : "false"));
    log ("  latestVersion: " + juce::String::fromUTF8 (info_.latestVersion.c_str()));
    log ("  changes count: " + juce::String ((int) info_.changes.size()));

    styleButton (updateNowButton_, juce::Colour (0xFF00CF8A), juce::Colour (0xFFFFFFFF));
    styleButton (laterButton_, juce::Colour (0xFF333333), juce::Colour (0xFFAAAAAA));
    updateNowButton_.onClick = [this]
    {
        log ("Update Now clicked");
        // Calling an empty std::function throws, so an unset callback is skipped. The call is the
        // handler's last step, and nothing here touches the dialog after the owner's code has run.
        if (onUpdateNow)
            onUpdateNow();
    };
    laterButton_.onClick = [this]
    {
        log ("Later clicked");
        if (onLater)
            onLater();
    };
    addAndMakeVisible (updateNowButton_);
    addAndMakeVisible (laterButton_);

    // Changing the size calls resized(), which places the buttons, so no separate layout call is
    // needed.
    setSize (dialogWidth, dialogHeight);
    log ("=== CONSTRUCTOR END ===");
}

void UpdateDialog::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xFF1A1A2E));
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (juce::Colour (0xFF333355));
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax (bounds.getWidth() - 1.0f, 0.0f),
                            juce::jmax (bounds.getHeight() - 1.0f, 0.0f), cornerSize, 1.0f);

    // Without an update only the panel and its buttons appear, with no title or notes.
    if (! info_.updateAvailable)
        return;

    const auto left = margin;
    const auto top = margin;
    const auto width = juce::jmax (0, getWidth() - 2 * margin);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText ("What's New in v" + juce::String::fromUTF8 (info_.latestVersion.c_str()), left, top, width, titleHeight,
                juce::Justification::centredLeft, true);

    // Nothing scrolls: notes past the button row are drawn under it, those past the edge are cut off.
    g.setColour (juce::Colour (0xFFCCCCCC));
    g.setFont (juce::Font (13.0f));
    const auto bullet = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa2 "));
    // The first note starts at 24 + 36 = 60 and each takes 22. The button row starts at 320 - 54 =
    // 266, so nine notes end above it at 258, and a tenth would reach 280.
    auto lineTop = top + firstNoteOffset;
    for (const auto& note : info_.changes)
    {
        g.drawText (bullet + juce::String::fromUTF8 (note.c_str()), left + noteIndent, lineTop, width - noteIndent, noteLineHeight,
                    juce::Justification::centredLeft, true);
        lineTop += noteLineHeight;
    }
}

void UpdateDialog::resized()
{
    // At the default width of 380, right is 24 + 332 = 356. "Later" then spans 256 to 356 and
    // "Update Now" 126 to 246, which leaves a gap of 10. The row runs from 266 to 296, so the
    // space below it equals the margin of 24.
    const auto right = margin + juce::jmax (0, getWidth() - 2 * margin);
    const auto rowTop = getHeight() - buttonRowFromBottom;
    laterButton_.setBounds (right - 100, rowTop, 100, 30);
    updateNowButton_.setBounds (right - 230, rowTop, 120, 30);
}

} // namespace tx5
