/*
 * Drives the MIDI settings panel against a settable list of inputs and checks its rows, its log
 * lines and what reaches the MIDI service. A test fills services.midiInputs, builds the panel from
 * the registry, then acts through its widgets or calls its handlers directly. Changes to the list
 * show up only after a refresh click or a poll. Button clicks arrive through the message queue, so
 * their results are awaited with pumpUntil, while channel choices take effect at once.
 */
#include "pages/shell/MidiSettingsPanel.h"

#include "core/ServiceLocator.h"
#include "pages/shell/SettingsTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

namespace tx5
{

namespace
{
juce::MidiDeviceInfo input (const juce::String& name, const juce::String& id)
{
    return juce::MidiDeviceInfo (name, id);
}

void chooseChannel (MidiSettingsPanel& panel, int row, int channel)
{
    // Item ids are the channel plus one, since JUCE keeps id 0 for "nothing selected": channel 5
    // is id 6, and 0 (all channels) is id 1. The synchronous notification runs the panel's handler
    // before this returns, so callers can check the result on the next line.
    panel.getRow (row)->channelSelector.setSelectedId (channel + 1, juce::sendNotificationSync);
}
} // namespace

TEST (MidiSettingsPanel, WithoutInputsTheListSaysSo)
{
    test::SettingsServices services (true);
    MidiSettingsPanel panel { ServiceLocator::getRegistry() };
    panel.setSize (680, 390);
    EXPECT_EQ (panel.getNumRows(), 0);
    EXPECT_TRUE (panel.getEmptyListLabel().isVisible());
    EXPECT_EQ (panel.getEmptyListLabel().getText(),
               "No MIDI devices detected.\nConnect a MIDI controller and click Refresh.");
}

TEST (MidiSettingsPanel, RowsOfferAllChannelsAndTheLastChangeSetsTheFilter)
{
    test::SettingsServices services (true);
    // The list is filled before the panel is built, as the rows are expected without any refresh.
    services.midiInputs = { input ("Pads", "pads-1"), input ("Keys", "keys-1") };
    test::LogCapture logs;
    MidiSettingsPanel panel { ServiceLocator::getRegistry() };
    panel.setSize (680, 390);

    ASSERT_EQ (panel.getNumRows(), 2);
    EXPECT_FALSE (panel.getEmptyListLabel().isVisible());
    EXPECT_TRUE (logs.contains ("[MidiSettingsPanel]   Device: Pads (id: pads-1)"));
    const auto& channels = panel.getRow (0)->channelSelector;
    // "All Ch" plus the sixteen MIDI channels.
    ASSERT_EQ (channels.getNumItems(), 17);
    EXPECT_EQ (channels.getItemText (0), "All Ch");
    EXPECT_EQ (channels.getItemId (0), 1);
    EXPECT_EQ (channels.getItemText (16), "Ch 16");
    EXPECT_EQ (channels.getItemId (16), 17);
    EXPECT_EQ (channels.getSelectedId(), 1);
    EXPECT_FALSE (panel.getRow (0)->toggle.getToggleState());
    EXPECT_EQ (panel.getRow (1)->toggle.getBounds(), juce::Rectangle<int> (10, 45, panel.getRow (1)->toggle.getWidth(), 30));

    chooseChannel (panel, 0, 5);
    EXPECT_EQ (services.midi()->getChannelFilter(), 5);
    EXPECT_TRUE (logs.contains ("[MidiSettingsPanel] Channel changed for Pads -> 5"));
    chooseChannel (panel, 1, 3);
    // Row 0 still shows channel 5 here, yet the filter opens to all: there is one filter for the
    // whole service, and the last row changed decides it.
    chooseChannel (panel, 1, 0);
    EXPECT_EQ (services.midi()->getChannelFilter(), 0);
    EXPECT_TRUE (logs.contains ("[MidiSettingsPanel] MidiMappingService channel filter set to: ALL"));

    // A refresh keeps each known device's choice; a new device starts on all channels.
    chooseChannel (panel, 1, 9);
    services.midiInputs.add (input ("Drums", "drums-1"));
    // triggerClick() only posts the click, so the third row appears once messages have been
    // pumped.
    panel.getRefreshButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return panel.getNumRows() == 3; }));
    // Ids, not channels: 6 is channel 5 and 10 is channel 9, both chosen before the refresh.
    EXPECT_EQ (panel.getRow (0)->channelSelector.getSelectedId(), 6);
    EXPECT_EQ (panel.getRow (1)->channelSelector.getSelectedId(), 10);
    EXPECT_EQ (panel.getRow (2)->channelSelector.getSelectedId(), 1);
}

TEST (MidiSettingsPanel, ThePollRefreshesOnlyOnANewCount)
{
    test::SettingsServices services (true);
    MidiSettingsPanel panel { ServiceLocator::getRegistry() };
    // Capturing starts after construction, so only what the polls log is counted.
    test::LogCapture logs;
    // The count is still zero, as when the panel was built, so this poll must not refresh.
    panel.timerCallback();
    EXPECT_FALSE (logs.contains ("refreshDeviceList START"));

    services.midiInputs = { input ("Pads", "pads-1") };
    panel.timerCallback();
    EXPECT_TRUE (logs.contains ("[MidiSettingsPanel] MIDI device count changed, refreshing"));
    EXPECT_EQ (panel.getNumRows(), 1);

    // Another device in its place keeps the count: not noticed.
    logs.clear();
    services.midiInputs = { input ("Keys", "keys-1") };
    panel.timerCallback();
    // The row still names the old device, because the poll compares the number of inputs and not
    // their ids.
    EXPECT_EQ (panel.getRow (0)->name, "Pads");
}

TEST (MidiSettingsPanel, TogglesReportToTheDeviceManager)
{
    test::SettingsServices services (true);
    services.midiInputs = { input ("Pads", "pads-1") };
    MidiSettingsPanel panel { ServiceLocator::getRegistry() };
    test::LogCapture logs;

    auto& toggle = panel.getRow (0)->toggle;
    // Changed silently, so that the direct call below is the one report of this toggle and the
    // count at the end can be exactly 1.
    toggle.setToggleState (false, juce::dontSendNotification);
    panel.onDeviceToggled (0);
    EXPECT_TRUE (logs.contains ("[MidiSettingsPanel] Device toggled: Pads -> DISABLED"));
    EXPECT_TRUE (logs.contains ("[MidiSettingsPanel] DeviceManager updated for: Pads"));
    EXPECT_TRUE (logs.contains ("[MidiSettingsPanel] Verification: OK"));

    // Row numbers past the end or below zero must be ignored without a log line or a crash.
    panel.onDeviceToggled (5); // no such row
    panel.onChannelChanged (-1);
    EXPECT_EQ (logs.count ("Device toggled"), 1);
}

TEST (MidiSettingsPanel, WithoutServicesRowsStayDisabledAndOnlyLog)
{
    // With false the panel finds neither a device manager nor a MIDI service, and has to cope with
    // both missing.
    test::SettingsServices services (false);
    services.midiInputs = { input ("Pads", "pads-1") };
    MidiSettingsPanel panel { ServiceLocator::getRegistry() };
    test::LogCapture logs;
    EXPECT_TRUE (panel.getKeyboardToggle().getToggleState());

    panel.getRow (0)->toggle.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return logs.contains ("Device toggled"); }));
    EXPECT_TRUE (logs.contains ("[MidiSettingsPanel] WARNING: No DeviceManager available"));
    chooseChannel (panel, 0, 3);
    // The row remembers its channel even though there is no service to pass it to.
    EXPECT_EQ (panel.getRow (0)->channel, 3);
    EXPECT_FALSE (logs.contains ("channel filter set to"));
    panel.getKeyboardToggle().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return logs.contains ("[MidiSettings] Computer keyboard MIDI: OFF"); }));
}

TEST (MidiSettingsPanel, TheKeyboardToggleFollowsTheService)
{
    // The services outlive both panels, so the setting can only travel from one panel to the next
    // through them.
    test::SettingsServices services (true);
    {
        MidiSettingsPanel panel { ServiceLocator::getRegistry() };
        EXPECT_TRUE (panel.getKeyboardToggle().getToggleState());
        panel.getKeyboardToggle().triggerClick();
        ASSERT_TRUE (test::pumpUntil ([&] { return ! services.midi()->computerKeyboardEnabled.load(); }));
    }
    // A new panel must read the switch from the service and not fall back to the "on" that the
    // first one showed.
    MidiSettingsPanel reopened { ServiceLocator::getRegistry() };
    EXPECT_FALSE (reopened.getKeyboardToggle().getToggleState());
}

} // namespace tx5
