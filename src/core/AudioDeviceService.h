#pragma once

#include "core/IService.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <vector>

namespace tx5
{

/** The service "audio" of the program: owns the one audio device manager, opens the default output at
    start, carries the pages' audio callbacks and falls back to the default device when its device goes.
    Runs without a device when there is none. Every member is called on the message thread. */
class AudioDeviceService final : public IService, private juce::ChangeListener
{
public:
    using DeviceListener = std::function<void (const juce::String& deviceName, bool available)>;

    AudioDeviceService() = default;
    ~AudioDeviceService() override;

    void initialise() override;
    void shutdown() override;

    /** A callback added without a device stays registered and starts when a device opens. */
    void addAudioCallback (juce::AudioIODeviceCallback* callback);
    void removeAudioCallback (juce::AudioIODeviceCallback* callback);

    /** The device's sizes, or 128 to 2048 when there is no device or it lists none. */
    juce::Array<int> getAvailableBufferSizes() const;

    /** Output device names of every device type, type after type, duplicates kept. */
    juce::StringArray getAvailableDeviceNames();

    /** 512 without a device. */
    int getCurrentBufferSize() const;

    /** Empty without a device. */
    juce::String getCurrentDeviceName() const;

    bool setBufferSize (int samples);

    /** Switches when the name is listed exactly (case matters); false otherwise. */
    bool setPreferredDevice (const juce::String& name);
    void switchToDevice (const juce::String& name);

    void addDeviceListener (DeviceListener listener) { deviceListeners_.push_back (std::move (listener)); }

    /** Public so callers can read the device and add MIDI input callbacks. */
    juce::AudioDeviceManager deviceManager;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void openDefaultDevice();
    void scanFreshDeviceTypes (bool logEachType);
    void refreshAvailableDevices();
    bool checkForDeviceListChanges(); // true when devices came or went
    void refreshToDefaultDevice();
    void notifyDeviceListeners (const juce::String& name, bool available);

    bool refreshing_ = false;
    std::vector<DeviceListener> deviceListeners_;
    juce::StringArray knownDeviceNames_;
    juce::String currentDeviceName_;
    bool switching_ = false;
    bool listening_ = false;
    bool lastRefreshFailed_ = false;
};

} // namespace tx5
