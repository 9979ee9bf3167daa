/*
 * Attaches a page's source player to the shared audio device and takes it off again. connect looks
 * the service up in the registry and adds the player; disconnect undoes this and also runs from
 * the destructor, so the device does not go on calling a destroyed player. connected_ makes
 * repeated calls of either harmless.
 */
#include "audio/AudioEngine.h"

#include "core/AudioDeviceService.h"
#include "core/ServiceRegistry.h"

namespace tx5
{

AudioEngine::AudioEngine (const juce::String& name, ServiceRegistry* registry) : registry_ (registry), name_ (name)
{
    juce::Logger::writeToLog ("[AudioEngine:" + name_ + "] Created");
}

AudioDeviceService* AudioEngine::findAudioService() const
{
    return registry_ != nullptr ? registry_->getAs<AudioDeviceService> ("audio") : nullptr;
}

AudioEngine::~AudioEngine()
{
    disconnect();
    juce::Logger::writeToLog ("[AudioEngine:" + name_ + "] Destroyed");
}

bool AudioEngine::connect()
{
    // Without this test a second call would add the player again.
    if (connected_)
        return true;

    auto* service = findAudioService();
    if (service == nullptr)
        return false;

    deviceManager_ = &service->deviceManager;
    service->addAudioCallback (&player_);
    connected_ = true;
    juce::Logger::writeToLog ("[AudioEngine:" + name_ + "] Connected to AudioDeviceService");
    return true;
}

void AudioEngine::disconnect()
{
    if (! connected_)
        return;

    if (auto* service = findAudioService())
        service->removeAudioCallback (&player_);
    // JUCE ignores the removal of a callback that is not registered, so repeating it costs
    // nothing.
    if (deviceManager_ != nullptr)
        deviceManager_->removeAudioCallback (&player_);
    deviceManager_ = nullptr;
    connected_ = false;
    juce::Logger::writeToLog ("[AudioEngine:" + name_ + "] Disconnected");
}

double AudioEngine::getDeviceSampleRate() const
{
    if (! connected_ || deviceManager_ == nullptr)
        return 0.0;
    // Null while no device is open.
    if (auto* device = deviceManager_->getCurrentAudioDevice())
        return juce::jmax (0.0, device->getCurrentSampleRate());
    return 0.0;
}

} // namespace tx5
