/*
 * Stands in for audio hardware by implementing JUCE's device and device type interfaces with no
 * driver and no thread. The type creates a device for a name in its list; open() records the
 * settings, start() installs a callback, and each renderBlock() call runs that callback once on
 * the caller's thread with the recorded buffer size. Changing the name list tells the type's
 * listeners, so a test can make devices come and go.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace tx5::test
{

/** An output device that runs only when the test asks it to render a block. */
class FakeAudioDevice final : public juce::AudioIODevice
{
public:
    FakeAudioDevice (const juce::String& name, const juce::String& typeName) : AudioIODevice (name, typeName) {}
    ~FakeAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return bufferSizes; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double sampleRate, int bufferSize) override
    {
        sampleRate_ = sampleRate;
        bufferSize_ = bufferSize;
        outputs_ = outputs;
        open_ = true;
        // An empty string is JUCE's sign of success, so opening never fails here; the rate and
        // size are taken as given, without a check against the offered lists.
        return {};
    }

    void close() override
    {
        stop();
        open_ = false;
    }

    bool isOpen() override { return open_; }

    void start (juce::AudioIODeviceCallback* callback) override
    {
        if (callback == nullptr)
            return;
        // On a stopped device callback_ is still null during this call, so isPlaying() is false
        // until the callback has prepared itself.
        callback->audioDeviceAboutToStart (this);
        callback_ = callback;
    }

    void stop() override
    {
        // The exchange clears callback_ before the notification, so a repeated stop(), such as the
        // destructor's after an explicit close(), notifies nobody twice.
        if (auto* callback = std::exchange (callback_, nullptr))
            callback->audioDeviceStopped();
    }

    bool isPlaying() override { return callback_ != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize_; }
    double getCurrentSampleRate() override { return sampleRate_; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs_; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Runs one callback of the device's buffer size into a stereo block. */
    juce::AudioBuffer<float> renderBlock()
    {
        juce::AudioBuffer<float> out (2, bufferSize_);
        // JUCE leaves a newly sized buffer undefined, so without this a device with no callback
        // would return stray memory instead of silence.
        out.clear();
        if (callback_ != nullptr)
            callback_->audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, bufferSize_, {});
        return out;
    }

    /** The sizes the device offers; a test may change them while the device is open. */
    juce::Array<int> bufferSizes { 128, 256, 512 };

private:
    juce::AudioIODeviceCallback* callback_ = nullptr;
    double sampleRate_ = 44100.0;
    int bufferSize_ = 512;
    juce::BigInteger outputs_;
    bool open_ = false;
};

/** A device type whose output devices the test adds and removes. */
class FakeAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    explicit FakeAudioDeviceType (juce::StringArray names) : AudioIODeviceType ("Fake"), names_ (std::move (names)) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return wantInputNames ? juce::StringArray() : names_; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        // The lookup goes by name in the current list, so a device whose name was removed gives -1
        // although the object still exists.
        return device != nullptr && ! asInput ? names_.indexOf (device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        return names_.contains (outputName) ? new FakeAudioDevice (outputName, getTypeName()) : nullptr;
    }

    void setDeviceNames (juce::StringArray names)
    {
        // The list changes before the listeners hear of it, so one that asks for the names in
        // response sees the new ones.
        names_ = std::move (names);
        callDeviceChangeListeners();
    }

private:
    juce::StringArray names_;
};

} // namespace tx5::test
