/*
 * Keeps an audio output open and tells listeners when devices appear, vanish or are switched.
 * initialise opens the default output, subscribes to the device manager and records the device
 * names and current name that later comparisons start from; shutdown unsubscribes and closes. When
 * a change message finds no open device, the names are compared with the recorded ones and the
 * default device is opened again, unless the last try failed and the list is still the same. Two
 * flags keep switching and refreshing from being entered again while they run.
 */
#include "core/AudioDeviceService.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog ("[AudioService] " + line);
}

void trace (const juce::String& line)
{
    juce::Logger::writeToLog ("[TRACE] [TRACE] " + line);
}
} // namespace

// Covers an object destroyed without shutdown, which would otherwise leave the manager with a
// dangling listener.
AudioDeviceService::~AudioDeviceService()
{
    if (listening_)
        deviceManager.removeChangeListener (this);
}

void AudioDeviceService::initialise()
{
    log ("Initialising enhanced audio device service...");
    openDefaultDevice();
    deviceManager.addChangeListener (this);
    listening_ = true;
    refreshAvailableDevices();
    // The starting point for checkForDeviceListChanges. Without it, the first lost device would
    // cause every listed device to be announced as new.
    knownDeviceNames_ = getAvailableDeviceNames();

    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        // Remembered so that a refresh which opens the same device again is not announced as a
        // change.
        currentDeviceName_ = device->getName();
        log ("Initialised device: " + currentDeviceName_);
    }
    else
    {
        log ("No audio device available on initialise.");
    }
}

// The subscription ends before the device closes; otherwise the closing could be taken for a lost
// device and the default opened again. The listeners are dropped too, so they have to be
// registered anew after another initialise.
void AudioDeviceService::shutdown()
{
    log ("Shutting down audio device service...");
    if (listening_)
        deviceManager.removeChangeListener (this);
    listening_ = false;
    deviceListeners_.clear();
    deviceManager.closeAudioDevice();
}

// Asks for no inputs and up to two outputs, with no saved set-up and with falling back to the
// default device allowed.
void AudioDeviceService::openDefaultDevice()
{
    // With no sound card this returns an empty error and no device; the service then runs without one.
    deviceManager.initialise (0, 2, nullptr, true, {}, nullptr);
}

// A missing device is only traced: the manager keeps the callback and starts it once a device
// opens. The callback is not owned here and must be removed before it is destroyed.
void AudioDeviceService::addAudioCallback (juce::AudioIODeviceCallback* callback)
{
    trace ("AudioDeviceService::addAudioCallback() called");
    trace ("Audio Step 1: Getting current audio device");
    if (auto* device = deviceManager.getCurrentAudioDevice())
        trace ("Audio Step 2: Current device: " + device->getName());
    else
        trace ("Audio Step 2: No current audio device!");
    trace ("Audio Step 3: Adding audio callback to device manager");
    deviceManager.addAudioCallback (callback);
    trace ("AudioDeviceService::addAudioCallback() COMPLETED");
}

void AudioDeviceService::removeAudioCallback (juce::AudioIODeviceCallback* callback)
{
    trace ("AudioDeviceService::removeAudioCallback() called");
    deviceManager.removeAudioCallback (callback);
    trace ("AudioDeviceService::removeAudioCallback() COMPLETED");
}

// The result is never empty: with no device, or one that reports no sizes, it is a fixed list.
// setBufferSize asks the device itself, so a size from the fixed list can still be refused there.
juce::Array<int> AudioDeviceService::getAvailableBufferSizes() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        const auto sizes = device->getAvailableBufferSizes();
        if (! sizes.isEmpty())
            return sizes;
    }
    return { 128, 256, 512, 1024, 2048 };
}

// Passing false asks for output names. The lists of all device types are joined, so a name offered
// by two types appears twice.
juce::StringArray AudioDeviceService::getAvailableDeviceNames()
{
    juce::StringArray names;
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        names.addArray (type->getDeviceNames (false));
    return names;
}

// Returns 512 when no device is open, so the result alone does not show whether there is one.
int AudioDeviceService::getCurrentBufferSize() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getCurrentBufferSizeSamples();
    return 512;
}

juce::String AudioDeviceService::getCurrentDeviceName() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getName();
    return {};
}

bool AudioDeviceService::setBufferSize (int samples)
{
    log ("Setting buffer size to: " + juce::String (samples) + " samples");

    // JUCE quietly swaps a size the device does not offer for its default, and drops the device when the
    // set-up fails: refuse such a size up front and put the former set-up back after a failure.
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
    {
        log ("Failed to change buffer size: no audio device");
        return false;
    }

    if (! device->getAvailableBufferSizes().contains (samples))
    {
        log ("Failed to change buffer size: the device does not offer " + juce::String (samples) + " samples");
        return false;
    }

    const auto former = deviceManager.getAudioDeviceSetup();
    // Starts from the running set-up and changes one field, so device, sample rate and channels
    // are requested as they were.
    auto setup = former;
    setup.bufferSize = samples;
    const auto error = deviceManager.setAudioDeviceSetup (setup, true);
    if (error.isNotEmpty())
    {
        log ("Failed to change buffer size: " + error);
        // The former set-up is needed only if the failure left no device open. The result is false
        // even when putting it back works, because the requested size was not applied.
        if (deviceManager.getCurrentAudioDevice() == nullptr)
            deviceManager.setAudioDeviceSetup (former, true);
        return false;
    }

    log ("Buffer size changed successfully to " + juce::String (samples));
    return true;
}

// The name must match a listed one exactly, including case. True means that it was listed and a
// switch was attempted; a successful switch is reported through the listeners.
bool AudioDeviceService::setPreferredDevice (const juce::String& name)
{
    // Refuses a request made during a switch, for example by a listener that switchToDevice is
    // notifying.
    if (switching_)
        return false;

    log ("Attempting to set preferred device: " + name);
    if (getAvailableDeviceNames().contains (name, false))
    {
        switchToDevice (name);
        return true;
    }

    log ("Device not available: " + name);
    return false;
}

void AudioDeviceService::switchToDevice (const juce::String& name)
{
    if (switching_)
        return;
    switching_ = true;

    log ("Gracefully switching to device: " + name);
    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        // The first type that lists the name is used, and the loop ends after that one attempt
        // whether or not it succeeded.
        if (! type->getDeviceNames (false).contains (name, false))
            continue;

        // The type has to be current before the set-up is applied, because the manager looks up
        // device names within its current type.
        deviceManager.setCurrentAudioDeviceType (type->getTypeName(), false);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = name;
        // An empty input name opens the device for output only; the zero rate and buffer size
        // below leave the choice to JUCE.
        setup.inputDeviceName = {};
        setup.sampleRate = 0;
        setup.bufferSize = 0;
        setup.useDefaultInputChannels = true;
        setup.useDefaultOutputChannels = true;

        const auto error = deviceManager.setAudioDeviceSetup (setup, true);
        if (error.isNotEmpty())
        {
            log ("Failed to switch device: " + error);
        }
        else
        {
            log ("Successfully switched to: " + name);
            currentDeviceName_ = name;
            notifyDeviceListeners (name, true);
        }
        break;
    }

    // Lowered only after the listeners have run, so the guard covers their callbacks too.
    switching_ = false;
}

// Only the loss of the device is acted on. Changes while a device is open, such as a new buffer
// size, end in a log line.
void AudioDeviceService::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &deviceManager)
        return;

    if (deviceManager.getCurrentAudioDevice() == nullptr)
    {
        log ("[DEVICE] Device disconnection detected - handling device change");
        // Called before the early return because it also notifies listeners and updates the
        // recorded names. If no device can be opened, the first message leads to one attempt, and
        // later messages with the same list stop below until the list changes.
        const auto listChanged = checkForDeviceListChanges();

        // Re-initialising announces a change itself: without this the service would scan and re-open in a
        // loop for as long as no device can be opened.
        if (! listChanged && lastRefreshFailed_)
        {
            log ("[SCAN] Device list unchanged since the last failed refresh - waiting for a device");
            return;
        }

        refreshToDefaultDevice();
    }
    else
    {
        log ("[AUDIO] Audio activity detected (device still connected) - ignoring");
    }
}

void AudioDeviceService::scanFreshDeviceTypes (bool logEachType)
{
    // A temporary set, so the manager's own lists stay as they are.
    juce::OwnedArray<juce::AudioIODeviceType> types;
    deviceManager.createAudioDeviceTypes (types);
    for (auto* type : types)
    {
        type->scanForDevices();
        if (logEachType)
            log ("Scanned device type: " + type->getTypeName());
    }
}

void AudioDeviceService::refreshAvailableDevices()
{
    log ("Refreshing available devices...");
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        log ("[OK] Device working: " + device->getName() + " - skipping expensive scan");
        return;
    }

    log ("[SCAN] No working device - performing device scan...");
    scanFreshDeviceTypes (true);
}

// With A and B recorded and B and C present now, C is announced as available, A as unavailable,
// and the result is true. The comparison also sees order, so a reordered list returns true without
// any announcement.
bool AudioDeviceService::checkForDeviceListChanges()
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        log ("[AUDIO] Device list change ignored - current device working: " + device->getName());
        return false;
    }

    log ("[SCAN] Checking for actual device list changes...");
    const auto names = getAvailableDeviceNames();
    const auto changed = names != knownDeviceNames_;

    for (const auto& name : names)
    {
        if (! knownDeviceNames_.contains (name, false))
        {
            log ("New device detected: " + name);
            notifyDeviceListeners (name, true);
        }
    }

    for (const auto& name : knownDeviceNames_)
    {
        if (! names.contains (name, false))
        {
            log ("Device removed: " + name);
            notifyDeviceListeners (name, false);
        }
    }

    // Replaced only after both loops, since they need the former list to compare with.
    knownDeviceNames_ = names;
    return changed;
}

// Each way out after the flag is raised has to lower it again, or later refreshes would return at
// once.
void AudioDeviceService::refreshToDefaultDevice()
{
    if (refreshing_)
        return;
    refreshing_ = true;

    log ("Device change observed; refreshing to default...");
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        log ("[OK] Current device still working: " + device->getName() + " - skipping scan");
        refreshing_ = false;
        return;
    }

    log ("[SCAN] No working device - performing device scan...");
    scanFreshDeviceTypes (false);

    log ("No current device - initializing default...");
    openDefaultDevice();

    auto* device = deviceManager.getCurrentAudioDevice();
    // Read by changeListenerCallback to decide whether another try is worthwhile. A success clears
    // it, so the next lost device gets a fresh attempt even if the list is unchanged.
    lastRefreshFailed_ = device == nullptr;
    if (device == nullptr)
    {
        log ("No device after refresh.");
        refreshing_ = false;
        return;
    }

    const auto name = device->getName();
    log ("Opened device: " + name);
    // Opening the same device again, for example after a short dropout, stays silent for the
    // listeners.
    if (name != currentDeviceName_)
    {
        log ("Device changed: " + currentDeviceName_ + " -> " + name);
        notifyDeviceListeners (name, true);
        currentDeviceName_ = name;
    }

    refreshing_ = false;
}

void AudioDeviceService::notifyDeviceListeners (const juce::String& name, bool available)
{
    log ("Notifying " + juce::String ((int) deviceListeners_.size()) + " listeners of device change: " + name + " ("
         + (available ? "available" : "unavailable") + ")");

    for (auto& listener : deviceListeners_)
    {
        // The try sits inside the loop, so one listener that throws a standard exception does not
        // keep the rest from being told.
        try
        {
            if (listener)
                listener (name, available);
        }
        catch (const std::exception& e)
        {
            log (juce::String ("Error in device change callback: ") + e.what());
        }
    }
}

} // namespace tx5
