/*
 * Builds the content of a small modal window: a fixed drums tick, an optional 808s tick, and OK
 * and Cancel buttons. launchAsModal creates the dialog, stores the callback in onResult and hands
 * ownership over before the window opens. Both buttons end in finish, which passes the answer to
 * onResult and then ends the window's modal state. Closing the window bypasses finish, so a caller
 * must not depend on being called back.
 */
#include "separation/StemSelectionDialog.h"

namespace tx5
{

namespace
{
const juce::Colour backgroundColour (35, 35, 40);
const juce::Colour borderColour (255, 200, 80);
constexpr int margin = 16;
constexpr int buttonRowHeight = 32;
constexpr int buttonWidth = 80;
constexpr int toggleWidth = 160;
constexpr int toggleHeight = 28;

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

StemSelectionDialog::StemSelectionDialog()
{
    log ("[StemSelectionDialog] ctor");

    titleLabel_.setText ("Stems to include", juce::dontSendNotification);
    titleLabel_.setFont (juce::Font (16.0f, juce::Font::bold));
    titleLabel_.setJustificationType (juce::Justification::centredLeft);
    titleLabel_.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (titleLabel_);

    // Drums are always separated: the toggle only shows it.
    drumsToggle_.setToggleState (true, juce::dontSendNotification);
    drumsToggle_.setEnabled (false);
    drumsToggle_.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    addAndMakeVisible (drumsToggle_);

    eightOhEightToggle_.setToggleState (false, juce::dontSendNotification);
    eightOhEightToggle_.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    addAndMakeVisible (eightOhEightToggle_);

    okButton_.onClick = [this] {
        const auto wants808s = eightOhEightToggle_.getToggleState();
        log ("[StemSelectionDialog] OK clicked, wants808s=" + juce::String (wants808s ? "true" : "false"));
        finish (true, wants808s, 1);
    };
    addAndMakeVisible (okButton_);

    cancelButton_.onClick = [this] {
        log ("[StemSelectionDialog] Cancel clicked");
        finish (false, false, 0);
    };
    addAndMakeVisible (cancelButton_);

    // Comes last because a size change runs resized() at once: it lays out the children and hides
    // the title label, which an addAndMakeVisible after it would show again.
    setSize (contentWidth, contentHeight);
}

StemSelectionDialog::~StemSelectionDialog() = default;

// Without a DialogWindow among the parents only the callback runs.
void StemSelectionDialog::finish (bool proceed, bool wants808s, int modalResult)
{
    // The window deletes this dialog when its modal state ends, so the callback runs first.
    if (onResult)
        onResult (proceed, wants808s);
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (modalResult);
}

void StemSelectionDialog::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    g.setColour (borderColour);
    g.drawRect (getLocalBounds(), 1);
}

void StemSelectionDialog::resized()
{
    titleLabel_.setVisible (false);

    // At 360 x 200 this leaves 328 x 168 from (16, 16); the button row takes the bottom 32 pixels,
    // which puts the centre of the rest at (180, 84).
    auto area = getLocalBounds().reduced (margin);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    auto row = area.removeFromBottom (juce::jmin (buttonRowHeight, area.getHeight()));
    cancelButton_.setBounds (row.removeFromLeft (buttonWidth));
    okButton_.setBounds (row.removeFromRight (buttonWidth));

    const auto centreX = area.getX() + area.getWidth() / 2;
    const auto centreY = area.getY() + area.getHeight() / 2;
    // The toggles sit 3 pixels either side of the centre line: for a centre of 84 they span 53 to
    // 81 and 87 to 115. The 80 is half of toggleWidth and the 31 is toggleHeight plus 3, so these
    // change together.
    drumsToggle_.setBounds (centreX - 80, centreY - 31, toggleWidth, toggleHeight);
    eightOhEightToggle_.setBounds (centreX - 80, centreY + 3, toggleWidth, toggleHeight);
}

void StemSelectionDialog::launchAsModal (juce::Component* centreAround, ResultCallback callback)
{
    log ("[StemSelectionDialog] launchAsModal");
    auto dialog = std::make_unique<StemSelectionDialog>();
    dialog->onResult = std::move (callback);

    juce::DialogWindow::LaunchOptions options;
    // Ownership leaves the unique_ptr here; the pointer is null from now on, so onResult has to be
    // set earlier.
    options.content.setOwned (dialog.release());
    options.dialogTitle = juce::String::fromUTF8 ("Tobrix \xe2\x80\x94 Stem selection");
    options.dialogBackgroundColour = backgroundColour;
    options.componentToCentreAround = centreAround;
    // Escape acts as the close button, so it too ends the dialog without an answer.
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

} // namespace tx5
