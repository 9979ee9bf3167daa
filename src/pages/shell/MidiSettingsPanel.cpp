/*
 * Lists the MIDI inputs with an enable toggle and a channel selector each, plus a switch for
 * playing from the computer keyboard. refreshDeviceList() rebuilds the rows from scratch and runs
 * at construction, on the Refresh button and when a timer sees the device count change. Row
 * controls call back with their index; the handlers copy the control's value into the row and pass
 * it to the device manager or the mapping service. Both services are looked up at each use and may
 * be absent, in which case the panel still works as a display.
 */
#include "pages/shell/MidiSettingsPanel.h"

#include "core/AudioDeviceService.h"
#include "core/ServiceRegistry.h"
#include "core/midi/MidiMappingService.h"
#include "pages/shell/SettingsPalette.h"

#include <map>

namespace tx5
{

namespace palette = settingsPalette;

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[MidiSettingsPanel] " + text);
}

MidiMappingService* findMidiService (const ServiceRegistry* registry)
{
    return registry != nullptr ? registry->getAs<MidiMappingService> ("midi.mapping") : nullptr;
}

juce::String channelText (int channel)
{
    // Channel 0 stands for all channels; 1 to 16 are shown as numbers.
    return channel == 0 ? juce::String ("ALL") : juce::String (channel);
}
} // namespace

std::function<juce::Array<juce::MidiDeviceInfo>()>& MidiSettingsPanel::midiInputLister()
{
    // One lister is shared by all panels, and because a reference is returned, assigning to it
    // replaces the device source for each of them. It must not be left empty, since calling an
    // empty std::function throws.
    static std::function<juce::Array<juce::MidiDeviceInfo>()> lister = [] { return juce::MidiInput::getAvailableDevices(); };
    return lister;
}

juce::AudioDeviceManager* MidiSettingsPanel::findDeviceManager() const
{
    auto* service = registry_ != nullptr ? registry_->getAs<AudioDeviceService> ("audio") : nullptr;
    // Points at a member of the service, so the caller must not delete it or keep it beyond the
    // service's life.
    return service != nullptr ? &service->deviceManager : nullptr;
}

MidiSettingsPanel::MidiSettingsPanel (ServiceRegistry* registry) : registry_ (registry)
{
    log ("=== CONSTRUCTOR START ===");
    title_.setFont (juce::Font (16.0f, juce::Font::bold));
    title_.setColour (juce::Label::textColourId, palette::text);
    hint_.setFont (juce::Font (11.0f, juce::Font::plain));
    hint_.setColour (juce::Label::textColourId, palette::secondaryText);
    emptyLabel_.setFont (juce::Font (13.0f, juce::Font::plain));
    emptyLabel_.setColour (juce::Label::textColourId, palette::secondaryText);
    emptyLabel_.setJustificationType (juce::Justification::centred);

    keyboardToggle_.setColour (juce::ToggleButton::textColourId, palette::text);
    keyboardToggle_.setColour (juce::ToggleButton::tickColourId, palette::tick);
    keyboardToggle_.setTooltip ("Use your computer keyboard as a MIDI controller (QWERTY layout: Z-M = C3-B3, Q-U = C4-B4)");
    const auto* midi = findMidiService (registry_);
    // Without the mapping service the switch shows on. No notification is sent, so setting the
    // initial state does not count as a click.
    keyboardToggle_.setToggleState (midi == nullptr || midi->computerKeyboardEnabled.load(), juce::dontSendNotification);
    keyboardToggle_.onClick = [this] { onComputerKeyboardToggled(); };

    refreshButton_.setColour (juce::TextButton::buttonColourId, palette::accent.withAlpha (0.3f));
    refreshButton_.setColour (juce::TextButton::textColourOffId, palette::text);
    refreshButton_.onClick = [this] { refreshDeviceList(); };

    // The false keeps ownership of content_ with the panel; the viewport must not delete it.
    viewport_.setViewedComponent (&content_, false);
    viewport_.setScrollBarsShown (true, false);

    for (auto* child : std::initializer_list<juce::Component*> { &title_, &hint_, &refreshButton_, &keyboardToggle_,
                                                                 &emptyLabel_, &viewport_ })
        addAndMakeVisible (child);

    // Comes before the timer starts, so the first tick has a device count to compare with.
    refreshDeviceList();
    startTimer (3000);
    log ("=== CONSTRUCTOR END ===");
}

MidiSettingsPanel::~MidiSettingsPanel()
{
    stopTimer();
    log ("=== DESTRUCTOR ===");
    // The viewport lets go of content_ before the rows, whose controls are children of content_,
    // are cleared.
    viewport_.setViewedComponent (nullptr, false);
    rows_.clear();
}

void MidiSettingsPanel::refreshDeviceList()
{
    log ("=== refreshDeviceList START ===");
    auto* manager = findDeviceManager();
    const auto devices = midiInputLister()();
    log ("Found " + juce::String (devices.size()) + " MIDI input devices");

    // The chosen channels are copied out by identifier because the old rows are about to go. A
    // device that moves in the list keeps its channel, while one absent during a refresh returns
    // later with 0.
    std::map<juce::String, int> channels;
    for (const auto* row : rows_)
        channels[row->identifier] = row->channel;
    rows_.clear();
    lastDeviceCount_ = devices.size();

    for (const auto& device : devices)
    {
        log ("  Device: " + device.name + " (id: " + device.identifier + ")");
        // Taken before the add, so it equals the new row's position. The handlers capture this
        // number, which stays right because rows are only ever replaced all together, along with
        // their handlers.
        const auto index = rows_.size();
        auto* row = rows_.add (new DeviceRow());
        row->name = device.name;
        row->identifier = device.identifier;
        // The enabled state comes from the device manager, not from the old row, so changes made
        // elsewhere show up here.
        row->enabled = manager != nullptr && manager->isMidiInputDeviceEnabled (device.identifier);
        const auto known = channels.find (device.identifier);
        row->channel = known != channels.end() ? known->second : 0;

        row->toggle.setButtonText (device.name);
        row->toggle.setToggleState (row->enabled, juce::dontSendNotification);
        row->toggle.setColour (juce::ToggleButton::textColourId, palette::text);
        row->toggle.setColour (juce::ToggleButton::tickColourId, palette::tick);
        row->toggle.onClick = [this, index] { onDeviceToggled (index); };

        // Item ids are the channel plus 1, because a ComboBox uses id 0 for no selection: all
        // channels is 1, channel 1 is 2 and channel 16 is 17.
        row->channelSelector.addItem ("All Ch", 1);
        for (int channel = 1; channel <= 16; ++channel)
            row->channelSelector.addItem ("Ch " + juce::String (channel), channel + 1);
        // Restoring the selection sends no notification, so a rebuild does not touch the channel
        // filter.
        row->channelSelector.setSelectedId (row->channel + 1, juce::dontSendNotification);
        palette::styleSelector (row->channelSelector, 0.3f);
        row->channelSelector.onChange = [this, index] { onChannelChanged (index); };

        content_.addAndMakeVisible (row->toggle);
        content_.addAndMakeVisible (row->channelSelector);
    }

    if (devices.isEmpty())
        emptyLabel_.setText ("No MIDI devices detected.\nConnect a MIDI controller and click Refresh.", juce::dontSendNotification);
    emptyLabel_.setVisible (devices.isEmpty());

    // New controls have no bounds yet, and the panel's own size has not changed, so the layout
    // must be requested here.
    layoutDeviceRows();
    repaint();
    log ("=== refreshDeviceList END ===");
}

void MidiSettingsPanel::layoutDeviceRows()
{
    if (rows_.isEmpty())
        return;
    const auto v = viewport_.getWidth();
    // The 400 is a stand-by width for when the viewport has not been given a size, as during
    // construction; resized() runs this layout again.
    content_.setSize (v > 10 ? v - 10 : 400, rows_.size() * 40);
    for (int i = 0; i < rows_.size(); ++i)
    {
        // In a viewport 300 wide the toggle spans x 10 to 180 and the selector 190 to 280, inside
        // content 290 wide. Rows are 40 apart, so row 2 starts at y 85.
        rows_[i]->toggle.setBounds (10, 5 + 40 * i, v - 130, 30);
        rows_[i]->channelSelector.setBounds (v - 110, 5 + 40 * i, 90, 30);
    }
}

void MidiSettingsPanel::onDeviceToggled (int index)
{
    auto* row = rows_[index];
    // An index outside the list yields null here.
    if (row == nullptr)
        return;
    row->enabled = row->toggle.getToggleState();
    log ("Device toggled: " + row->name + " -> " + (row->enabled ? "ENABLED" : "DISABLED"));

    auto* manager = findDeviceManager();
    if (manager == nullptr)
    {
        log ("WARNING: No DeviceManager available");
        return;
    }
    manager->setMidiInputDeviceEnabled (row->identifier, row->enabled);
    log ("DeviceManager updated for: " + row->name);
    // The state is read back because opening a device can fail. The outcome is only logged; the
    // next rebuild shows the manager's actual state.
    const auto verified = manager->isMidiInputDeviceEnabled (row->identifier) == row->enabled;
    log ("Verification: " + juce::String (verified ? "OK" : "FAILED"));
}

void MidiSettingsPanel::onChannelChanged (int index)
{
    auto* row = rows_[index];
    if (row == nullptr)
        return;
    // Undoes the plus 1 of the item ids: choosing "Ch 10" selects id 11 and stores 10.
    row->channel = row->channelSelector.getSelectedId() - 1;
    log ("Channel changed for " + row->name + " -> " + channelText (row->channel));
    if (auto* midi = findMidiService (registry_))
    {
        midi->setChannelFilter (row->channel);
        log ("MidiMappingService channel filter set to: " + channelText (row->channel));
    }
}

void MidiSettingsPanel::onComputerKeyboardToggled()
{
    const auto on = keyboardToggle_.getToggleState();
    if (auto* midi = findMidiService (registry_))
        midi->computerKeyboardEnabled = on;
    juce::Logger::writeToLog ("[MidiSettings] Computer keyboard MIDI: " + juce::String (on ? "ON" : "OFF"));
}

void MidiSettingsPanel::timerCallback()
{
    // Rebuilding discards every row control, so it is done only when the count differs and not on
    // each tick.
    if (midiInputLister()().size() == lastDeviceCount_)
        return;
    log ("MIDI device count changed, refreshing");
    refreshDeviceList();
}

void MidiSettingsPanel::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();
    // The same 75 pixels of title and hint are taken off in resized(); change both together or the
    // card and the list drift apart.
    area.removeFromTop (40 + 25 + 10);
    const auto top = area.getY() + 5;
    // In a panel 500 high the card starts at 80 and is 500 - 80 - 10 - 50 = 360 high. The lower
    // limit keeps a very low panel from giving a negative height.
    const auto height = juce::jmax (0, area.getBottom() - top - 10 - 50);
    palette::drawCard (g, { area.getX(), top, area.getWidth(), height }, 0.2f);
}

void MidiSettingsPanel::resized()
{
    auto area = getLocalBounds();
    const auto x = area.getX(), y = area.getY(), w = area.getWidth();
    title_.setBounds (x + 5, y + 5, w - 10, 30);
    hint_.setBounds (x + 5, y + 40, w - 10, 25);
    area.removeFromTop (40 + 25 + 10);

    const auto bottom = area.removeFromBottom (50);
    // In a panel 500 wide the switch spans x 5 to 205 and Refresh 215 to 375. A narrow panel
    // shrinks the switch only.
    const auto toggleWidth = juce::jmin (w - 10, 200);
    keyboardToggle_.setBounds (x + 5, bottom.getY() + 10, toggleWidth, 30);
    refreshButton_.setBounds (x + 5 + toggleWidth + 10, bottom.getY() + 10, 160, 30);

    viewport_.setBounds (area.reduced (5));
    emptyLabel_.setVisible (rows_.isEmpty());
    if (rows_.isEmpty())
        emptyLabel_.setBounds (viewport_.getBounds());
    // Must follow the viewport's setBounds(), since the row widths are derived from the viewport's
    // width.
    layoutDeviceRows();
}

} // namespace tx5
