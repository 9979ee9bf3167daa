#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

namespace tx5
{

class AudioDeviceService;
class ServiceRegistry;

/** A page's own audio source player, attached to the program's audio device service "audio". The plug-in has
    no such service: there pages route their sources into "preview_audio" instead and connect fails.
    Message thread. */
class AudioEngine
{
public:
    /** Plays through the "audio" service of the registry. */
    AudioEngine (const juce::String& name, ServiceRegistry* registry);
    ~AudioEngine();

    /** True when connected (already, or now). False without a registry or an "audio" service. */
    bool connect();

    /** Removes the player from the service and from the device manager it was added to. */
    void disconnect();

    bool isConnected() const noexcept { return connected_; }
    ServiceRegistry* getRegistry() const noexcept { return registry_; }

    /** The device manager while connected, else null. */
    juce::AudioDeviceManager* getDeviceManager() const noexcept { return deviceManager_; }

    /** The current device's rate while connected, 0 when unknown. */
    double getDeviceSampleRate() const;

    juce::AudioSourcePlayer player_;

private:
    AudioDeviceService* findAudioService() const;

    ServiceRegistry* const registry_;
    juce::String name_;
    juce::AudioDeviceManager* deviceManager_ = nullptr;
    bool connected_ = false;

    JUCE_DECLARE_NON_COPYABLE (AudioEngine)
};

} // namespace tx5
