#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

class ServiceRegistry;

/** The "MIDI" tab of the settings dialog: a row per MIDI input with its enable toggle and channel, and the
    computer-keyboard switch of the "midi.mapping" service. Polls the input count every 3 s. Message thread. */
class MidiSettingsPanel final : public juce::Component, public juce::Timer
{
public:
    struct DeviceRow
    {
        juce::String name;
        juce::String identifier;
        juce::ToggleButton toggle;
        juce::ComboBox channelSelector;
        bool enabled = false;
        int channel = 0; // 0 all channels, else 1 to 16
    };

    /** The MIDI inputs the panel lists: the system's, unless a test replaced it. */
    static std::function<juce::Array<juce::MidiDeviceInfo>()>& midiInputLister();

    explicit MidiSettingsPanel (ServiceRegistry* registry);
    ~MidiSettingsPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void refreshDeviceList();
    void layoutDeviceRows();
    void onComputerKeyboardToggled();
    void onDeviceToggled (int index);
    void onChannelChanged (int index);

    int getNumRows() const noexcept { return rows_.size(); }
    DeviceRow* getRow (int index) const noexcept { return rows_[index]; }
    juce::ToggleButton& getKeyboardToggle() noexcept { return keyboardToggle_; }
    juce::TextButton& getRefreshButton() noexcept { return refreshButton_; }
    const juce::Label& getEmptyListLabel() const noexcept { return emptyLabel_; }

private:
    juce::AudioDeviceManager* findDeviceManager() const;

    ServiceRegistry* registry_;
    juce::Label title_ { {}, "MIDI INPUT DEVICES" };
    juce::Label hint_ { {}, "Select your MIDI controller. Enable a device to receive MIDI input in the Sample Browser." };
    juce::OwnedArray<DeviceRow> rows_;
    int lastDeviceCount_ = -1;
    juce::TextButton refreshButton_ { "Refresh Devices" };
    juce::ToggleButton keyboardToggle_ { "Computer Keyboard MIDI" };
    juce::Label emptyLabel_ { {}, "No MIDI devices detected" };
    juce::Viewport viewport_;
    juce::Component content_; // shown by the viewport, owned here

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiSettingsPanel)
};

} // namespace tx5
