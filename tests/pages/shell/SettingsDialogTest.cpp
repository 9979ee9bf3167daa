/*
 * Checks the settings dialog's tab layout, tab switching, audio output list and window lifetime,
 * with the audio service and, for the plugin case, without it. Every test builds a
 * SettingsServices before its dialog, and the dialog gets its services through
 * InstanceServices::fromLocator(). Construction and destruction order is read from the captured
 * log. Button clicks arrive through the message loop, so the tests pump it until the expected
 * state appears and only then check the result.
 */
#include "pages/shell/SettingsDialog.h"

#include "core/InstanceServices.h"
#include "core/root/RootWorkflowTestSupport.h"
#include "pages/shell/SettingsTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

namespace tx5
{

namespace
{
// Recognises the window by the type of its content, since its name is empty. Null means that no
// such window is on the desktop, which the close test waits for.
juce::DialogWindow* findSettingsWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            if (dynamic_cast<SettingsDialog*> (window->getContentComponent()) != nullptr)
                return window;
    return nullptr;
}

// Gives the first line that contains the fragment, or -1 when none does, so two results can be
// compared to check logging order.
int lineIndex (const juce::StringArray& lines, const juce::String& fragment)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains (fragment))
            return i;
    return -1;
}
} // namespace

TEST (SettingsDialog, StandaloneLayoutHasThreeTabs)
{
    // Declaration order matters: the dialog is destroyed before the services it uses, and the log
    // capture already exists when the constructor writes its lines.
    test::SettingsServices services (true);
    test::LogCapture logs;
    SettingsDialog dialog { InstanceServices::fromLocator() };

    EXPECT_TRUE (dialog.isStandalone());
    EXPECT_TRUE (logs.contains ("[SettingsDialog] Standalone mode: YES"));
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (0, 0, 700, 550));
    // Three tabs share 700 pixels: 700 / 3 gives 233 whole pixels, less a 2 pixel margin on both
    // sides makes 229. The last tab takes what is left, 700 - 466 = 234, so it is 230 wide.
    EXPECT_EQ (dialog.getTabButton (0).getBounds(), juce::Rectangle<int> (2, 52, 229, 36));
    EXPECT_EQ (dialog.getTabButton (1).getBounds(), juce::Rectangle<int> (235, 52, 229, 36));
    EXPECT_EQ (dialog.getTabButton (2).getBounds(), juce::Rectangle<int> (468, 52, 230, 36));
    EXPECT_TRUE (dialog.getTabButton (2).isVisible());
    EXPECT_EQ (dialog.getCloseCross().getBounds(), juce::Rectangle<int> (668, 8, 24, 34));
    EXPECT_EQ (dialog.getCloseButton().getBounds(), juce::Rectangle<int> (590, 508, 100, 34));
    // The casts give the three panel types one common pointer type, which the braced list needs.
    // All panels share the same area, and visibility alone decides which one shows.
    for (juce::Component* panel : { (juce::Component*) dialog.getLearningPanel(), (juce::Component*) dialog.getAudioPanel(),
                                    (juce::Component*) dialog.getMidiPanel() })
        EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (10, 100, 680, 390));

    EXPECT_EQ (dialog.getTab(), 0);
    EXPECT_TRUE (dialog.getLearningPanel()->isVisible());
    EXPECT_FALSE (dialog.getAudioPanel()->isVisible());
    EXPECT_FALSE (dialog.getMidiPanel()->isVisible());
    const auto selected = juce::Colour (0xff00ffff).withAlpha (0.3f);
    EXPECT_EQ (dialog.getTabButton (0).findColour (juce::TextButton::buttonColourId), selected);
    EXPECT_EQ (dialog.getTabButton (1).findColour (juce::TextButton::buttonColourId), juce::Colour (0xff252545));

    const auto order = logs.lines();
    EXPECT_LT (lineIndex (order, "Creating LearningModelPanel"), lineIndex (order, "Creating AudioSettingsPanel"));
    EXPECT_LT (lineIndex (order, "Creating AudioSettingsPanel"), lineIndex (order, "Creating MidiSettingsPanel"));
    EXPECT_LT (lineIndex (order, "Creating MidiSettingsPanel"), lineIndex (order, "[SettingsDialog] === CONSTRUCTOR END ==="));

    // The MIDI tab refreshes its list.
    logs.clear();
    // triggerClick only posts the click, so the tab changes once the message loop runs; setTab
    // below acts at once and needs no pumping.
    dialog.getTabButton (2).triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return dialog.getTab() == 2; }));
    EXPECT_TRUE (dialog.getMidiPanel()->isVisible());
    EXPECT_FALSE (dialog.getLearningPanel()->isVisible());
    EXPECT_TRUE (logs.contains ("[MidiSettingsPanel] === refreshDeviceList START ==="));
    EXPECT_EQ (dialog.getTabButton (2).findColour (juce::TextButton::buttonColourId), selected);
    EXPECT_EQ (dialog.getTabButton (0).findColour (juce::TextButton::buttonColourId), juce::Colour (0xff252545));
    dialog.setTab (1);
    EXPECT_TRUE (dialog.getAudioPanel()->isVisible());
    EXPECT_FALSE (dialog.getMidiPanel()->isVisible());
}

TEST (SettingsDialog, SelectingTheAudioTabListsTheOutputsThereAreNow)
{
    test::SettingsServices services (true, { "Speakers", "Headphones" });
    SettingsDialog dialog { InstanceServices::fromLocator() };
    auto& devices = dialog.getAudioPanel()->getDeviceSelector();
    // The list is already filled by construction, before the Audio tab has ever been selected.
    ASSERT_EQ (devices.getNumItems(), 2);

    // An interface plugged in while the dialog is open, then a device that went away.
    test::FakeAudioDeviceType* fake = nullptr;
    // The device manager may hold other device types too, so the fake one is found by cast. The
    // manager keeps ownership of it.
    for (auto* type : services.audio()->deviceManager.getAvailableDeviceTypes())
        if (auto* t = dynamic_cast<test::FakeAudioDeviceType*> (type))
            fake = t;
    ASSERT_NE (fake, nullptr);
    fake->setDeviceNames ({ "Speakers", "Headphones", "USB Interface" });
    dialog.getTabButton (SettingsDialog::Audio).triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return dialog.getTab() == SettingsDialog::Audio; }));
    ASSERT_EQ (devices.getNumItems(), 3);
    EXPECT_EQ (devices.getItemText (2), "USB Interface");
    EXPECT_EQ (devices.getText(), services.audio()->getCurrentDeviceName()) << "the current device stays selected";

    // A size chosen on the tab outlives selecting the tab again: the refresh only lists, it sets nothing.
    dialog.getAudioPanel()->getBufferSelector().setSelectedId (256, juce::sendNotificationSync);
    // The synchronous notification has run the selector's handler by now, so the service can be
    // checked without pumping.
    ASSERT_EQ (services.audio()->getCurrentBufferSize(), 256);
    test::LogCapture logs;
    // Leaving the Audio tab first makes the next wait meaningful: otherwise getTab() would already
    // equal Audio and the pump would end before the click arrived.
    dialog.setTab (SettingsDialog::LearningModel);
    fake->setDeviceNames ({ "Speakers" });
    dialog.getTabButton (SettingsDialog::Audio).triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return dialog.getTab() == SettingsDialog::Audio; }));
    // Gives late asynchronous changes time to arrive, so that the checks below for missing log
    // lines mean something.
    test::pumpMessages (50);
    EXPECT_EQ (devices.getNumItems(), 1);
    EXPECT_EQ (services.audio()->getCurrentBufferSize(), 256);
    EXPECT_EQ (dialog.getAudioPanel()->getBufferSelector().getSelectedId(), 256);
    EXPECT_FALSE (logs.contains ("Device changed to")) << "the open device is not opened again";
    EXPECT_FALSE (logs.contains ("Buffer changed to"));
}

TEST (SettingsDialog, PluginShowsTwoHalfTabsAndAnEmptyAudioPanel)
{
    test::SettingsServices services (false);
    test::LogCapture logs;
    SettingsDialog dialog { InstanceServices::fromLocator() };

    EXPECT_FALSE (dialog.isStandalone());
    EXPECT_TRUE (logs.contains ("[SettingsDialog] Standalone mode: NO"));
    // With two tabs, half of 700 is 350, less 2 pixels on both sides is 346, and the second tab
    // starts at 350 + 2 = 352.
    EXPECT_EQ (dialog.getTabButton (0).getBounds(), juce::Rectangle<int> (2, 52, 346, 36));
    EXPECT_EQ (dialog.getTabButton (1).getBounds(), juce::Rectangle<int> (352, 52, 346, 36));
    EXPECT_FALSE (dialog.getTabButton (2).isVisible());

    // The panel exists even without an audio service; it shows empty lists and a placeholder rate.
    auto& audio = *dialog.getAudioPanel();
    EXPECT_TRUE (logs.contains ("[AudioSettingsPanel] No AudioDeviceService available"));
    EXPECT_EQ (audio.getDeviceSelector().getNumItems(), 0);
    EXPECT_EQ (audio.getBufferSelector().getNumItems(), 0);
    EXPECT_EQ (audio.getSampleRateText(), "---");
}

TEST (SettingsDialog, ShowDialogOpensAWindowThatEachCloseDeletes)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    test::SettingsServices services (true);
    juce::Component owner;
    owner.setBounds (100, 100, 900, 700);
    owner.addToDesktop (0);
    owner.setVisible (true);

    // One entry for each way to close: the button, the cross and the Escape key. keyPressed is
    // virtual, so the call through Component still reaches the window's own handling.
    const std::vector<std::function<void (SettingsDialog&, juce::DialogWindow&)>> closers {
        [] (SettingsDialog& dialog, juce::DialogWindow&) { dialog.getCloseButton().triggerClick(); },
        [] (SettingsDialog& dialog, juce::DialogWindow&) { dialog.getCloseCross().triggerClick(); },
        [] (SettingsDialog&, juce::DialogWindow& window) { static_cast<juce::Component&> (window).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); },
    };
    for (size_t i = 0; i < closers.size(); ++i)
    {
        // A fresh capture per round keeps destructor lines of an earlier window out of this
        // round's checks.
        test::LogCapture logs;
        SettingsDialog::showDialog (&owner, InstanceServices::fromLocator());
        EXPECT_TRUE (logs.contains ("[SettingsDialog] Dialog launched"));
        auto* window = findSettingsWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->isCurrentlyModal());
        EXPECT_FALSE (window->isResizable());
        EXPECT_EQ (window->getName(), juce::String());
        // The owner spans x from 100 to 1000, so its centre is 550; the tolerance of 2 allows for
        // rounding.
        EXPECT_NEAR (window->getBounds().getCentreX(), owner.getBounds().getCentreX(), 2);

        auto* dialog = dynamic_cast<SettingsDialog*> (window->getContentComponent());
        closers[i] (*dialog, *window);
        // Closing deletes the window and its dialog, so neither pointer may be used after this
        // wait.
        ASSERT_TRUE (test::pumpUntil ([] { return findSettingsWindow() == nullptr; }, 3000)) << i;

        const auto lines = logs.lines();
        const auto dialogGone = lineIndex (lines, "[SettingsDialog] === DESTRUCTOR ===");
        ASSERT_GE (dialogGone, 0) << i;
        // The dialog's destructor logs before its panel goes. A missing panel line gives -1 and
        // fails here too.
        EXPECT_GT (lineIndex (lines, "[MidiSettingsPanel] === DESTRUCTOR ==="), dialogGone);
    }
    test::dismissAlerts();
}

} // namespace tx5
