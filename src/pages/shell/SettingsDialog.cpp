/*
 * Builds the settings window: a header, a strip of tabs, one panel per tab and a close button.
 * showDialog launches it without waiting, and the window owns the dialog. The tab buttons call
 * setTab, which shows one panel and refreshes its data, while both close buttons end the window's
 * modal state. Tabs are matched to panels by index, so their order must agree throughout.
 */
#include "pages/shell/SettingsDialog.h"

#include "core/AudioDeviceService.h"
#include "core/ServiceRegistry.h"
#include "pages/shell/SettingsPalette.h"

namespace tx5
{

namespace palette = settingsPalette;

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[SettingsDialog] " + text);
}

const auto selectedTabColour = palette::accent.withAlpha (0.3f);
} // namespace

// Returns at once while the dialog stays open, or null if a standard exception was caught. The
// window deletes itself when dismissed, so a caller must not rely on a plain pointer to it
// afterwards.
juce::DialogWindow* SettingsDialog::showDialog (juce::Component* centreAround, const InstanceServices& services)
{
    log ("showDialog() called");
    try
    {
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = {};
        options.dialogBackgroundColour = palette::background;
        options.content.setOwned (new SettingsDialog (services));
        options.componentToCentreAround = centreAround;
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = false;
        options.resizable = false;
        auto* window = options.launchAsync();
        log ("Dialog launched");
        return window;
    }
    catch (const std::exception& e)
    {
        log ("EXCEPTION in showDialog: " + juce::String (e.what()));
    }
    return nullptr;
}

SettingsDialog::SettingsDialog (const InstanceServices& services)
{
    log ("=== CONSTRUCTOR START ===");
    // This already calls resized(), before the panels exist, which is one reason for the null
    // checks there.
    setSize (700, 550);
    try
    {
        title_.setFont (juce::Font (18.0f, juce::Font::bold));
        title_.setColour (juce::Label::textColourId, palette::accent);
        addAndMakeVisible (title_);
        closeCross_.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffff5555));
        closeCross_.onClick = [this] { closeDialog(); };
        addAndMakeVisible (closeCross_);

        const auto* registry = services.registry;
        // The MIDI tab is offered only if the registry holds an audio device service under
        // "audio"; without a registry it stays hidden.
        standaloneMode_ = registry != nullptr && registry->getAs<AudioDeviceService> ("audio") != nullptr;
        log ("Standalone mode: " + juce::String (standaloneMode_ ? "YES" : "NO"));

        // The order has to match panels() and the tab constants, because setTab uses one index for
        // all of them.
        const juce::StringArray names { "Learning Model", "Audio", "MIDI" };
        for (int i = 0; i < (int) tabButtons_.size(); ++i)
        {
            auto& button = tabButtons_[(size_t) i];
            button.setButtonText (names[i]);
            button.setColour (juce::TextButton::buttonColourId, palette::dialogHeader);
            button.setColour (juce::TextButton::textColourOffId, palette::text);
            button.onClick = [this, i] { setTab (i); };
            addChildComponent (button);
            button.setVisible (i != Midi || standaloneMode_);
        }

        log ("Creating LearningModelPanel");
        learningPanel_ = std::make_unique<LearningModelPanel> (services.registry, services.bus);
        addAndMakeVisible (*learningPanel_);
        log ("Creating AudioSettingsPanel");
        audioPanel_ = std::make_unique<AudioSettingsPanel> (services.registry);
        addAndMakeVisible (*audioPanel_);
        log ("Creating MidiSettingsPanel");
        midiPanel_ = std::make_unique<MidiSettingsPanel> (services.registry);
        addAndMakeVisible (*midiPanel_);

        closeButton_.setColour (juce::TextButton::buttonColourId, selectedTabColour);
        closeButton_.onClick = [this] { closeDialog(); };
        addAndMakeVisible (closeButton_);

        // The size has not changed since setSize, so nothing else would place the panels just
        // created.
        resized();
        currentTab_ = LearningModel;
        for (size_t i = 0; i < tabButtons_.size(); ++i)
            tabButtons_[i].setColour (juce::TextButton::buttonColourId, i == 0 ? selectedTabColour : palette::dialogHeader);
        // Only the first tab loads its data here; setTab refreshes the others when they are
        // opened.
        audioPanel_->setVisible (false);
        midiPanel_->setVisible (false);
        learningPanel_->refreshData();
        repaint();
        log ("=== CONSTRUCTOR END ===");
    }
    catch (const std::exception& e)
    {
        // The exception ends here, so a dialog can exist with some panels still null; setTab,
        // resized and anything else that uses them must allow for that.
        log ("EXCEPTION in constructor: " + juce::String (e.what()));
    }
    catch (...)
    {
        log ("UNKNOWN EXCEPTION in constructor");
    }
}

SettingsDialog::~SettingsDialog()
{
    log ("=== DESTRUCTOR ===");
}

std::array<juce::Component*, 3> SettingsDialog::panels() const
{
    return { learningPanel_.get(), audioPanel_.get(), midiPanel_.get() };
}

void SettingsDialog::setTab (int tab)
{
    currentTab_ = tab;
    for (size_t i = 0; i < tabButtons_.size(); ++i)
        tabButtons_[i].setColour (juce::TextButton::buttonColourId,
                                  (int) i == tab ? selectedTabColour : palette::dialogHeader);
    const auto all = panels();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] != nullptr)
            all[i]->setVisible ((int) i == tab);

    // The refresh also happens when the current tab is clicked again, so a click brings its panel
    // up to date.
    if (tab == LearningModel && learningPanel_ != nullptr)
        learningPanel_->refreshData();
    if (tab == Audio && audioPanel_ != nullptr)
        audioPanel_->refreshDeviceList();
    if (tab == Midi && midiPanel_ != nullptr)
        midiPanel_->refreshDeviceList();
    repaint();
}

// Ending the modal state dismisses the window, which then deletes itself and this dialog a little
// later, not during the click. Outside a DialogWindow this does nothing.
void SettingsDialog::closeDialog()
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void SettingsDialog::paint (juce::Graphics& g)
{
    g.fillAll (palette::background);
    g.setColour (palette::dialogHeader);
    // The same 50 that resized() takes off the top for the title and cross.
    g.fillRect (getLocalBounds().removeFromTop (50));
    g.setColour (palette::accent.withAlpha (0.5f));
    g.drawRect (getLocalBounds(), 2);
}

void SettingsDialog::resized()
{
    auto area = getLocalBounds();
    const auto x = area.getX(), y = area.getY(), w = area.getWidth();

    area.removeFromTop (50);
    title_.setBounds (x + 15, y + 10, juce::jmin (w, 150) - 30, 30);
    const auto f = juce::jmin (w - 150, 40);
    // At a width of 700 the cross is 24 wide and starts at 668.
    closeCross_.setBounds (x + w - f + 8, y + 8, f - 16, 34);

    auto strip = area.removeFromTop (40);
    const auto count = visibleTabCount();
    const auto share = strip.getWidth() / count;
    // Buttons are placed by index from 0, so a hidden tab has to come last in the order.
    for (int i = 0; i < count; ++i)
    {
        // The last tab takes what the division leaves over: 700 across three tabs gives 233, 233
        // and 234.
        const auto cell = i == count - 1 ? strip : strip.removeFromLeft (share);
        tabButtons_[(size_t) i].setBounds (cell.reduced (2));
    }

    auto footer = area.removeFromBottom (50);
    const auto closeWidth = juce::jmin (100, footer.getWidth() - 20);
    closeButton_.setBounds (footer.getRight() - 10 - closeWidth, footer.getY() + 8, closeWidth, 34);

    // Hidden panels are placed too, so setTab can show one without a new layout. At 700 x 550 each
    // gets 680 x 390.
    for (auto* panel : panels())
        if (panel != nullptr)
            panel->setBounds (area.reduced (10));
}

} // namespace tx5
