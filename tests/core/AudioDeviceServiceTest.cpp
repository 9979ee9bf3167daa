/*
 * Drives an AudioDeviceService through a fake device type, so choosing a device, changing the
 * buffer size, losing the device and playing a MIDI note are tested without sound hardware. Each
 * test first calls start() with the output names it needs, then compares return values, captured
 * log lines and the notifications its listener collected. Tests that change the device list or
 * send a change message pump until the effect shows, and only then check the rest.
 */
#include "core/AudioDeviceService.h"

#include "core/FakeAudioDevice.h"
#include "core/midi/MidiMappingService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
class AudioDeviceServiceTest : public ::testing::Test
{
protected:
    /** Starts the service on the fake device type with the given outputs. */
    void start (juce::StringArray outputs)
    {
        // The manager takes ownership of the type, so a raw pointer is kept for later changes to
        // the device list. Type and listener are in place before initialise() runs.
        auto type = std::make_unique<test::FakeAudioDeviceType> (std::move (outputs));
        fakeType = type.get();
        service.deviceManager.addAudioDeviceType (std::move (type));
        service.addDeviceListener ([this] (const juce::String& name, bool available)
                                   { notifications.add (name + (available ? " available" : " unavailable")); });
        service.initialise();
    }

    // Runs before the members are destroyed. The listener appends to notifications, which is
    // destroyed before the service, so the service is shut down while that array still exists.
    void TearDown() override { service.shutdown(); }

    // Looked up on each call, because a switch or a loss changes the manager's current device.
    // Null means that none is open, or one that is not the fake.
    test::FakeAudioDevice* device() const
    {
        return dynamic_cast<test::FakeAudioDevice*> (service.deviceManager.getCurrentAudioDevice());
    }

    test::LogCapture log;
    AudioDeviceService service;
    test::FakeAudioDeviceType* fakeType = nullptr;
    juce::StringArray notifications;
};
} // namespace

TEST_F (AudioDeviceServiceTest, RunsWithoutADeviceAndAnswersWithDefaults)
{
    start ({});
    EXPECT_EQ (service.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (log.contains ("[AudioService] No audio device available on initialise."));
    EXPECT_EQ (service.getCurrentBufferSize(), 512);
    EXPECT_EQ (service.getAvailableBufferSizes(), juce::Array<int> ({ 128, 256, 512, 1024, 2048 }));
    EXPECT_TRUE (service.getCurrentDeviceName().isEmpty());
    EXPECT_FALSE (service.setBufferSize (256));
    EXPECT_FALSE (service.setPreferredDevice ("Speakers"));
    EXPECT_TRUE (log.contains ("[AudioService] Device not available: Speakers"));

    // A callback added now stays registered and starts with the first device.
    juce::AudioSourcePlayer player;
    service.addAudioCallback (&player);
    EXPECT_TRUE (log.contains ("[TRACE] [TRACE] Audio Step 2: No current audio device!"));

    fakeType->setDeviceNames ({ "Speakers" });
    ASSERT_TRUE (test::pumpUntil ([&] { return device() != nullptr; }));
    EXPECT_TRUE (log.contains ("[AudioService] New device detected: Speakers"));
    EXPECT_TRUE (log.contains ("[AudioService] Opened device: Speakers"));
    EXPECT_EQ (notifications[notifications.size() - 1], "Speakers available");
    EXPECT_TRUE (device()->isPlaying());
    // The player is local to this test and would be gone before TearDown() shuts the service down,
    // so it is unregistered here.
    service.removeAudioCallback (&player);
}

TEST_F (AudioDeviceServiceTest, SwitchesOnlyToAnExactlyListedDevice)
{
    start ({ "Speakers", "Headphones" });
    EXPECT_EQ (service.getCurrentDeviceName(), "Speakers");
    EXPECT_EQ (service.getAvailableDeviceNames(), juce::StringArray ({ "Speakers", "Headphones" }));

    // Only the case of the first letter differs, and that is enough for a refusal.
    EXPECT_FALSE (service.setPreferredDevice ("headphones"));
    EXPECT_EQ (service.getCurrentDeviceName(), "Speakers");

    EXPECT_TRUE (service.setPreferredDevice ("Headphones"));
    EXPECT_EQ (service.getCurrentDeviceName(), "Headphones");
    EXPECT_EQ (notifications, juce::StringArray ({ "Headphones available" }));
}

TEST_F (AudioDeviceServiceTest, ABufferSizeTheDeviceRefusesLeavesItRunningWithItsSize)
{
    start ({ "Speakers" });
    EXPECT_EQ (service.getAvailableBufferSizes(), juce::Array<int> ({ 128, 256, 512 }));

    EXPECT_TRUE (service.setBufferSize (256));
    EXPECT_EQ (service.getCurrentBufferSize(), 256);

    // 300 is not among the sizes the device listed. It stays open at 256, the last size it
    // accepted.
    EXPECT_FALSE (service.setBufferSize (300));
    EXPECT_TRUE (log.contains ("[AudioService] Failed to change buffer size"));
    ASSERT_NE (device(), nullptr);
    EXPECT_EQ (service.getCurrentBufferSize(), 256);
}

TEST_F (AudioDeviceServiceTest, ALostDeviceWithNothingToFallBackOnLeavesTheServiceWithoutOne)
{
    start ({ "Speakers" });
    fakeType->setDeviceNames ({});
    ASSERT_TRUE (test::pumpUntil ([&] { return log.contains ("[AudioService] No device after refresh."); }));
    EXPECT_TRUE (log.contains ("[AudioService] [DEVICE] Device disconnection detected - handling device change"));
    EXPECT_TRUE (log.contains ("[AudioService] Device removed: Speakers"));
    EXPECT_EQ (notifications, juce::StringArray ({ "Speakers unavailable" }));
    EXPECT_EQ (device(), nullptr);
}

TEST_F (AudioDeviceServiceTest, AChangeWhileTheDeviceWorksIsOnlyLogged)
{
    start ({ "Speakers", "Headphones" });
    service.deviceManager.sendChangeMessage();
    ASSERT_TRUE (test::pumpUntil ([&] { return log.contains ("Audio activity detected (device still connected) - ignoring"); }));
    EXPECT_TRUE (notifications.isEmpty());
}

TEST_F (AudioDeviceServiceTest, TheMidiMappingServicePlaysANoteThroughTheDevice)
{
    start ({ "Speakers" });
    EventBus bus;
    MidiMappingService midi (&bus);
    midi.initialise();
    midi.connectToDeviceManager (&service.deviceManager);
    EXPECT_TRUE (log.contains ("[MidiMappingService] Connected to AudioDeviceManager for MIDI input + audio output"));
    // An ASSERT, because the figures below depend on it: the slot's audio has the device's rate,
    // and one rendered block is 512 samples.
    ASSERT_TRUE (log.contains ("[MidiMappingService] prepareToPlay: sr=44100 blockSize=512"));

    auto audio = std::make_shared<juce::AudioBuffer<float>> (1, 44100);
    juce::FloatVectorOperations::fill (audio->getWritePointer (0), 0.5f, 44100);
    midi.restoreSlot (60, juce::File ("/samples/kick.wav"), audio, 44100.0, false);

    midi.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, 1.0f));
    const auto out = device()->renderBlock();
    // The note starts from zero and has reached the slot's constant 0.5 by sample 200, about 4.5
    // ms at 44.1 kHz. The mono audio is on both outputs.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 200), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (1, 200), 0.5f);

    midi.shutdown();
    EXPECT_TRUE (log.contains ("[MidiMappingService] Disconnected from AudioDeviceManager"));
    // The first block used 512 of the slot's 44100 samples, so 43588 were left to play: the
    // silence comes from the shutdown, not from the sample's end.
    EXPECT_EQ (device()->renderBlock().getMagnitude (0, 512), 0.0f);
}

} // namespace tx5
