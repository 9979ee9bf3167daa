/*
 * Runs wireMidiInputs on a hand-filled registry, once with both the audio and the mapping service
 * and once without the mapping service, and judges the result by the captured log lines and the
 * device manager's state.
 */
#include "app/ServiceSetup.h"

#include "core/AudioDeviceService.h"
#include "core/midi/MidiMappingService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

TEST (MidiWiring, ConnectsTheMidiMappingServiceToTheDeviceManagerAndEnablesTheInputs)
{
    test::LogCapture log;
    // Declared before the registry, so the bus is destroyed after the mapping service that was
    // given its address.
    EventBus bus;
    ServiceRegistry registry;
    registry.registerService ("audio", std::make_unique<AudioDeviceService>());
    registry.registerService ("midi.mapping", std::make_unique<MidiMappingService> (&bus));

    wireMidiInputs (registry);
    EXPECT_TRUE (log.contains ("[MidiMappingService] Connected to AudioDeviceManager for MIDI input + audio output"));
    EXPECT_TRUE (log.contains ("[App] MidiMappingService connected to AudioDeviceManager"));

    // The branch depends on the machine: without MIDI inputs just the notice can be checked,
    // otherwise each device is looked up by name in the log and by identifier in the manager.
    const auto devices = juce::MidiInput::getAvailableDevices();
    if (devices.isEmpty())
    {
        EXPECT_TRUE (log.contains ("[App] No MIDI input devices found at startup."));
    }
    else
    {
        auto& manager = registry.getAs<AudioDeviceService> ("audio")->deviceManager;
        for (const auto& device : devices)
        {
            EXPECT_TRUE (log.contains ("[App] MIDI device enabled: " + device.name));
            EXPECT_TRUE (manager.isMidiInputDeviceEnabled (device.identifier));
        }
    }

    registry.shutdownAll();
    EXPECT_TRUE (log.contains ("[MidiMappingService] Disconnected from AudioDeviceManager"));
}

TEST (MidiWiring, AMissingServiceIsReportedAndNotFatal)
{
    test::LogCapture log;
    ServiceRegistry registry;
    registry.registerService ("audio", std::make_unique<AudioDeviceService>());

    wireMidiInputs (registry);
    // The dash in this message is outside ASCII, so its UTF-8 bytes are decoded explicitly.
    EXPECT_TRUE (log.contains (juce::String::fromUTF8 ("[App] WARNING: Could not wire MIDI \xe2\x80\x94 audioSvc=OK midiSvc=null")));
}

} // namespace tx5
