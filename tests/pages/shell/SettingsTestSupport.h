/*
 * Sets up the shared state that the settings panels read, for as long as one object lives on a
 * test's stack. The constructor fills a registry, publishes it through ServiceLocator and replaces
 * the MIDI input lister; the destructor restores the lister and shuts the locator down. Anything
 * that uses these services must be destroyed first.
 */
#pragma once

#include "core/AudioDeviceService.h"
#include "core/EventBus.h"
#include "core/FakeAudioDevice.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/midi/MidiMappingService.h"
#include "pages/shell/MidiSettingsPanel.h"

#include <gtest/gtest.h>

namespace tx5::test
{

/** The registry the settings panels look services up in: optionally "audio" on fake outputs and
    "midi.mapping", and a MIDI input list the test sets. */
class SettingsServices
{
public:
    SettingsServices (bool withAudio, juce::StringArray outputs = { "Speakers", "Headphones" })
    {
        if (withAudio)
        {
            auto audio = std::make_unique<AudioDeviceService>();
            auto type = std::make_unique<FakeAudioDeviceType> (std::move (outputs));
            audio->deviceManager.addAudioDeviceType (std::move (type));
            audio->initialise();
            // Kept as a raw pointer before ownership moves to the registry; valid while registry_
            // holds the service.
            audio_ = audio.get();
            registry_.registerService ("audio", std::move (audio));

            auto midi = std::make_unique<MidiMappingService> (&bus_);
            midi_ = midi.get();
            registry_.registerService ("midi.mapping", std::move (midi));
        }
        ServiceLocator::initialise (&registry_, &bus_);
        previousLister_ = MidiSettingsPanel::midiInputLister();
        // Reads midiInputs on every call, so a test can change the list at any time. It captures
        // this, so the object must stay where it is.
        MidiSettingsPanel::midiInputLister() = [this] { return midiInputs; };
    }

    ~SettingsServices()
    {
        MidiSettingsPanel::midiInputLister() = previousLister_;
        ServiceLocator::shutdown();
        // The service still exists here, because registry_ is destroyed only after this body ends.
        if (audio_ != nullptr)
            audio_->shutdown();
    }

    AudioDeviceService* audio() const noexcept { return audio_; }
    MidiMappingService* midi() const noexcept { return midi_; }

    FakeAudioDevice* device() const
    {
        return audio_ != nullptr ? dynamic_cast<FakeAudioDevice*> (audio_->deviceManager.getCurrentAudioDevice()) : nullptr;
    }

    juce::Array<juce::MidiDeviceInfo> midiInputs;

private:
    // Declared before registry_ so that it outlives the MIDI service, which was given its address.
    EventBus bus_;
    ServiceRegistry registry_;
    AudioDeviceService* audio_ = nullptr;
    MidiMappingService* midi_ = nullptr;
    std::function<juce::Array<juce::MidiDeviceInfo>()> previousLister_;
};

} // namespace tx5::test
