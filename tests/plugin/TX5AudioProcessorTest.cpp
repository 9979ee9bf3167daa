/*
 * Drives the plug-in processor the way a host does, without a host: it prepares it, runs blocks
 * with MIDI and a play head, saves and restores state, and opens and closes instances and editors.
 * Results that cross threads arrive as bus events or detached jobs, so tests pump messages before
 * checking them. State tests read the saved block back into a tree, add slots or stems by hand and
 * give the new block to an instance. Other tests cover what instances share in one process, the
 * service pointers, the logger and the detached jobs, where the order of creation and destruction
 * decides the result.
 */
#include "plugin/TX5AudioProcessor.h"

#include "audio/SequencerAudioSource.h"
#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/DetachedJobs.h"
#include "core/PluginPreviewService.h"
#include "core/ServiceLocator.h"
#include "core/midi/MidiMappingService.h"
#include "core/root/RootComponent.h"
#include "pages/browser/SampleBrowserPage.h"
#include "plugin/TX5AudioProcessorEditor.h"
#include "separation/SModeService.h"
#include "support/AudioFixtures.h"
#include "support/HeldJob.h"
#include "support/LogCapture.h"
#include "support/MemoryLimit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace tx5
{

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

// Stands in for the host's transport. With bpm empty it still returns a position, but one without
// a tempo, which is the case that leads to the 120 BPM fallback.
class FakePlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }

    std::optional<double> bpm;
};

// Owns one prepared stereo processor and records what its bus publishes. Tests that need a second
// instance create it themselves, so the fixture's processor is the older one.
class TX5AudioProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<TX5AudioProcessor>();
        processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        // Both subscriptions capture the fixture, so the processor must not outlive the fields
        // they write to.
        processor->getBus().subscribe ("host.tempo", [this] (const juce::var& tempo) { tempos.push_back ((double) tempo); });
        processor->getBus().subscribe ("state.restored", [this] (const juce::var&) { ++restoredEvents; });
    }

    // tempos and restoredEvents are declared after processor and would be destroyed before it.
    // Resetting it here ends the bus while they still exist. It does nothing when a test has
    // already reset the processor.
    void TearDown() override { processor.reset(); }

    // Processes one block and returns the result. The buffer is filled with the input level first,
    // so any input that leaks through shows up in the output. midi is taken by value because
    // processBlock() needs a buffer it may change.
    juce::AudioBuffer<float> run (juce::MidiBuffer midi = {}, int numSamples = blockSize, float input = 0.0f)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), input, numSamples);
        processor->processBlock (buffer, midi);
        return buffer;
    }

    /** Maps a constant-level sample to a note. */
    void mapNote (int note, float level, int numSamples = 44100)
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>> (2, numSamples);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (audio->getWritePointer (c), level, numSamples);
        // The audio is passed in directly, so the path is just the slot's name for its source and
        // no such file has to exist. The last argument is the slot's lock.
        processor->getMidiMapping()->restoreSlot (note, juce::File ("/samples/pad.wav"), audio, sampleRate, false);
    }

    std::unique_ptr<TX5AudioProcessor> processor;
    std::vector<double> tempos;
    int restoredEvents = 0;
};

// Events may be listed in any order, because MidiBuffer::addEvent() inserts by position. Listing
// positions 300, 10 and 20 gives a buffer that plays 10, 20, 300.
juce::MidiBuffer notes (std::initializer_list<std::pair<juce::MidiMessage, int>> events)
{
    juce::MidiBuffer midi;
    for (const auto& [message, position] : events)
        midi.addEvent (message, position);
    return midi;
}
} // namespace

TEST_F (TX5AudioProcessorTest, StartsEveryServiceWithThePreviewOutletInPlaceOfTheDevice)
{
    auto* registry = processor->getRegistry();
    ASSERT_NE (registry, nullptr);
    for (const auto* key : { "processing.coordinator", "variation.generator", "variation", "mentor", "update_checker",
                             "midi.mapping", "smode", "fullSong.separation", "beatAnalysis", "preview_audio" })
        EXPECT_NE (registry->get (key), nullptr) << key;
    // A plug-in plays through its host, so no audio device service is registered and preview_audio
    // takes its place.
    EXPECT_EQ (registry->get ("audio"), nullptr);
    // Constructing the instance is enough to make it the one the process-wide pointers refer to.
    EXPECT_EQ (ServiceLocator::getRegistry(), registry);
    EXPECT_EQ (ServiceLocator::getAppState(), &processor->getAppState());
    EXPECT_EQ (processor->getAppState().getNumBindings(), 4);
    EXPECT_EQ (processor->getPreviewService()->getHostSampleRate(), sampleRate);
}

// One bus arrangement a host might ask for, and whether the processor should take it.
struct LayoutCase
{
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
    bool accepted;
};

TEST_F (TX5AudioProcessorTest, AcceptsStereoOutWithStereoOrNoInput)
{
    const std::vector<LayoutCase> cases { { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
                                          { juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), true },
                                          { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false },
                                          { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false } };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), c.accepted) << c.input.getDescription() << " -> "
                                                                               << c.output.getDescription();
    }
    EXPECT_EQ (processor->getName(), "Tobrix 5");
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_TRUE (processor->getProgramName (0).isEmpty());
}

TEST_F (TX5AudioProcessorTest, NeverPassesInputAndStartsEachNoteAtItsOwnSample)
{
    // With no note mapped yet, an input of 0.5 must give pure silence.
    EXPECT_EQ (run ({}, blockSize, 0.5f).getMagnitude (0, blockSize), 0.0f);

    // The switch is shared by the whole process. It is off here so the first frame of the note has
    // its full level and not a fade's start, and it is put back right after the block for the
    // tests that follow.
    microFadeEnabled = false;
    mapNote (60, 0.25f);
    // The controller and pitch wheel events come earlier in the block, at 10 and 20, and must not
    // make a sound. Frames 0 to 299 are therefore silent, and frame 300 has the sample's 0.25 at
    // full velocity.
    const auto out = run (notes ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 300 },
                                   { juce::MidiMessage::controllerEvent (1, 7, 0), 10 },
                                   { juce::MidiMessage::pitchWheel (1, 0), 20 } }),
                          blockSize, 0.5f);
    microFadeEnabled = true;
    EXPECT_EQ (out.getMagnitude (0, 0, 300), 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 300), 0.25f);
    EXPECT_FLOAT_EQ (out.getSample (1, 511), 0.25f);
}

TEST_F (TX5AudioProcessorTest, AZeroVelocityNoteOnStopsAGatedNoteAtItsSample)
{
    processor->getMidiMapping()->sampleGate = true;
    mapNote (60, 0.25f);
    // Starts the note in a block of its own, so the stop below has to act on a voice already
    // playing from an earlier block.
    run (notes ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0 } }));

    // MIDI treats a note-on with velocity 0 as a note-off. At position 128, frame 127 still sounds
    // and the remaining 512 - 128 = 384 frames are silent.
    const auto out = run (notes ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 128 } }));
    EXPECT_GT (out.getSample (0, 127), 0.0f);
    EXPECT_EQ (out.getMagnitude (0, 128, blockSize - 128), 0.0f);
}

TEST_F (TX5AudioProcessorTest, PublishesTheHostTempoWhenItMovesByMoreThanAHundredthOnTheMessageThread)
{
    FakePlayHead head;
    processor->setPlayHead (&head);

    head.bpm = 120.0;
    run();
    // 0.009 above the published 120.0 is within the hundredth, so nothing is sent.
    head.bpm = 120.009;
    run();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! tempos.empty(); }));
    // Pumps a little longer so that a wrongly sent second event would have arrived before the list
    // is compared.
    test::pumpMessages (60);
    EXPECT_EQ (tempos, std::vector<double> ({ 120.0 }));

    // The distance is 0.02 from 120.0, the last tempo published.
    head.bpm = 120.02;
    run();
    ASSERT_TRUE (test::pumpUntil ([&] { return tempos.size() == 2; }));
    EXPECT_DOUBLE_EQ (tempos[1], 120.02);

    head.bpm = 98.0;
    run();
    ASSERT_TRUE (test::pumpUntil ([&] { return tempos.size() == 3; }));
    // The request alone isn't enough for the test: the block run after it is where the processor
    // sees the unchanged 98.0 and sends it again.
    processor->getBus().publish ("host.tempo.request", {});
    run();
    ASSERT_TRUE (test::pumpUntil ([&] { return tempos.size() == 4; }));
    EXPECT_DOUBLE_EQ (tempos[3], 98.0) << "a request publishes the same tempo again";

    // Capture starts before the tempo disappears, so the fallback message can't be missed.
    test::LogCapture log;
    head.bpm.reset();
    run();
    // Asks for a tempo while the host gives none, so the fifth event has to carry the fallback of
    // 120.
    processor->getBus().publish ("host.tempo.request", {});
    run();
    ASSERT_TRUE (test::pumpUntil ([&] { return tempos.size() == 5; }));
    EXPECT_DOUBLE_EQ (tempos[4], 120.0);
    EXPECT_TRUE (log.contains (juce::String::fromUTF8 ("[TX5AudioProcessor] No host BPM available \xe2\x80\x94 falling back to 120 BPM")));
    // head is a local and ends with this test, while the processor lives until TearDown(), so the
    // pointer has to be taken back.
    processor->setPlayHead (nullptr);
}

TEST_F (TX5AudioProcessorTest, ThePreviewMixerSoundsOnceTheHostPreparedItAndItsScratchBufferOnlyGrows)
{
    auto fresh = std::make_unique<TX5AudioProcessor>();
    juce::ToneGeneratorAudioSource tone;
    tone.setAmplitude (0.5f);
    // The source is added before the host has prepared the processor, so preparation has to reach
    // the mixer and what is already in it. The false leaves ownership here.
    fresh->getPreviewService()->getMixer().addInputSource (&tone, false);

    fresh->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    fresh->prepareToPlay (sampleRate, blockSize);
    // Twice the prepared block size of 512, which makes the scratch buffer grow to 1024 frames.
    // The block of 256 that follows must leave it at 1024.
    juce::AudioBuffer<float> block (2, 1024);
    juce::MidiBuffer midi;
    fresh->processBlock (block, midi);
    EXPECT_GT (block.getMagnitude (0, 1024), 0.1f);
    EXPECT_EQ (fresh->getPreviewBuffer().getNumSamples(), 1024);

    juce::AudioBuffer<float> small (2, 256);
    fresh->processBlock (small, midi);
    EXPECT_EQ (fresh->getPreviewBuffer().getNumSamples(), 1024);
    EXPECT_GT (small.getMagnitude (0, 256), 0.1f);

    // tone is destroyed before fresh, being declared later, so the mixer has to let go of it
    // first.
    fresh->getPreviewService()->getMixer().removeInputSource (&tone);
}

TEST_F (TX5AudioProcessorTest, EveryStateCallPostsOneRestoredEventAlsoForNoData)
{
    processor->setStateInformation (nullptr, 0);
    ASSERT_TRUE (test::pumpUntil ([&] { return restoredEvents == 1; }));
    // Gives a second, unwanted event time to arrive before the count is checked again.
    test::pumpMessages (30);
    EXPECT_EQ (restoredEvents, 1);
    // Restoring from no data still has to mark the app state as ready, the same as a real restore.
    EXPECT_TRUE (processor->getAppState().isRestoreReady());
}

// Saves a processor's state, adds an S-Mode session and bad MIDI slots to the saved tree, and
// restores the result in another instance. The good slot must be decoded from its file, and each
// slot that fails must leave the sample already on its note.
TEST_F (TX5AudioProcessorTest, SavedUiSModeAndMidiStateComesBackInAnotherInstance)
{
    const auto folder = test::makeTempFolder ("plugin-state");
    const auto kick = folder.getChildFile ("kick.wav");
    ASSERT_TRUE (test::writeAudioFile (kick, test::makeSine (100.0, 48000.0, 0.2, 2), 48000.0));

    auto& ui = processor->getUiState();
    ui.currentPage = 3;
    ui.loadedFolder = folder.getFullPathName();
    ui.libraryMode = true;
    ui.libraryFolder = "/library";
    // The buffer has 10 frames and a rate of 0, neither of which matches the file. Finding 0.2 s *
    // 48000 = 9600 frames at 48000 Hz after the restore proves that the audio was read from
    // kick.wav.
    processor->getMidiMapping()->restoreSlot (70, kick, std::make_shared<juce::AudioBuffer<float>> (2, 10), 0.0, true);

    juce::MemoryBlock state;
    processor->getStateInformation (state);

    // A file that no audio format reads.
    const auto unreadable = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (unreadable.replaceWithText ("not audio, only text that happens to end in .wav"));
    // And one a reader opens, whose whole read fails: an MP3 whose frames after the first quarter are zeros.
    const auto broken = folder.getChildFile ("broken.mp3");
    ASSERT_TRUE (test::writeAudioFile (broken, test::makeSine (100.0, 44100.0, 1.0, 1), 44100.0, test::FixtureFormat::mp3));
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (broken.loadFileAsData (bytes));
        // The first quarter is kept so that the header and early frames still let a reader open
        // the file.
        std::fill (static_cast<char*> (bytes.getData()) + bytes.getSize() / 4, static_cast<char*> (bytes.getData()) + bytes.getSize(), 0);
        ASSERT_TRUE (broken.replaceWithData (bytes.getData(), bytes.getSize()));
        juce::AudioFormatManager formats;
        registerBasicFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (broken));
        // Checks the fixture itself: a reader must open and the full read must fail. Otherwise
        // note 73 would test the same path as the text file on note 72.
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> audio;
        ASSERT_FALSE (readWholeFile (*reader, audio, DecodeBudget::ownFile(), {}));
    }

    // A session saved by a processor with the S-Mode service, and three slots that cannot be restored.
    juce::ValueTree tree;
    {
        // The tree follows a six-byte header, the same length as the one written back below, so
        // reading starts at byte 6. The stream doesn't copy the data, and state outlives it.
        juce::MemoryInputStream stream (static_cast<const char*> (state.getData()) + 6, state.getSize() - 6, false);
        tree = juce::ValueTree::readFromStream (stream);
    }
    auto smode = tree.getChildWithName ("smode");
    smode.setProperty ("sourceFile", "/songs/a.wav", nullptr);
    juce::ValueTree stems ("stems");
    stems.appendChild (juce::ValueTree ("stem", { { "file", "/stems/drums.wav" } }), nullptr);
    // A stem with an empty path must be dropped: the pending list below holds the drums file
    // alone.
    stems.appendChild (juce::ValueTree ("stem", { { "file", "" } }), nullptr);
    smode.appendChild (stems, nullptr);
    auto midi = tree.getChildWithName ("midi");
    // 200 lies outside the MIDI note range of 0 to 127, so there is no slot it could go to.
    midi.appendChild (juce::ValueTree ("slot", { { "note", 200 }, { "file", kick.getFullPathName() } }), nullptr);
    midi.appendChild (juce::ValueTree ("slot", { { "note", 71 }, { "file", "/gone.wav" } }), nullptr);
    midi.appendChild (juce::ValueTree ("slot", { { "note", 72 }, { "file", unreadable.getFullPathName() } }), nullptr);
    midi.appendChild (juce::ValueTree ("slot", { { "note", 73 }, { "file", broken.getFullPathName() } }), nullptr);

    juce::MemoryOutputStream edited;
    // The length is given explicitly because the header ends in a zero byte, which a string write
    // would lose.
    edited.write ("TXAS\x01\x00", 6);
    tree.writeToStream (edited);

    TX5AudioProcessor other;
    test::LogCapture log; // after the instance, which makes its own log current
    // The three notes get buffers of 5, 3 and 4 frames, so the length found later shows whether
    // each one kept its own sample.
    other.getMidiMapping()->restoreSlot (71, kick, std::make_shared<juce::AudioBuffer<float>> (1, 5), 44100.0, false);
    other.getMidiMapping()->restoreSlot (72, kick, std::make_shared<juce::AudioBuffer<float>> (1, 3), 44100.0, false);
    other.getMidiMapping()->restoreSlot (73, kick, std::make_shared<juce::AudioBuffer<float>> (1, 4), 44100.0, false);
    other.setStateInformation (edited.getData(), (int) edited.getDataSize());

    const auto& restored = other.getUiState();
    EXPECT_TRUE (restored.restored);
    EXPECT_EQ (restored.restoredPage, 3);
    EXPECT_EQ (restored.restoredFolder, folder.getFullPathName());
    EXPECT_TRUE (restored.restoredLibraryMode);
    EXPECT_EQ (restored.restoredLibraryFolder, "/library");
    // The S-Mode session is left as a pending record in the UI state: its source and stem paths
    // wait there for whoever loads the audio.
    EXPECT_TRUE (restored.pendingSMode);
    EXPECT_EQ (restored.pendingSModeSource, "/songs/a.wav");
    EXPECT_EQ (restored.pendingStemFiles, juce::StringArray ({ "/stems/drums.wav" }));

    const auto slot = other.getMidiMapping()->getSlot (70);
    EXPECT_TRUE (slot.locked);
    ASSERT_NE (slot.buffer, nullptr);
    EXPECT_EQ (slot.buffer->getNumSamples(), 9600) << "decoded from the file";
    EXPECT_EQ (slot.sampleRate, 48000.0) << "a saved rate of 0 takes the file's own";
    EXPECT_EQ (other.getMidiMapping()->getSlot (71).buffer->getNumSamples(), 5) << "a missing file leaves the slot";
    EXPECT_EQ (other.getMidiMapping()->getSlot (72).buffer->getNumSamples(), 3) << "so does one that cannot be read";
    EXPECT_EQ (other.getMidiMapping()->getSlot (73).buffer->getNumSamples(), 4) << "and one whose decoding fails";
    EXPECT_TRUE (log.contains ("[midi-binding] unreadable note=72 " + unreadable.getFullPathName()));
    EXPECT_TRUE (log.contains ("[midi-binding] unreadable note=73 " + broken.getFullPathName()));
    // Four bad slots were added but three failures are expected, so one of them appears in neither
    // count.
    EXPECT_TRUE (log.contains ("[midi-binding] restored=1 failed=3"));
}

// A restored slot takes no sample longer than the preview cache's bound either: one just over it (61 s of 8 kHz
// mono) and an honest 4 GB WAV, in a process that could not hold the big one, count as failed with their log
// lines and leave their notes as they were; one of the bound's length is restored.
TEST_F (TX5AudioProcessorTest, RestoredSlotsLongerThanTheBoundFailAndLeaveTheirNotes)
{
    const auto folder = test::makeTempFolder ("plugin-long");
    const auto bound = folder.getChildFile ("bound.wav");
    const auto over = folder.getChildFile ("over.wav");
    const auto huge = folder.getChildFile ("huge.wav");
    // 60 s at 8000 Hz is 480000 frames, exactly the bound. The next file has 488000 frames, one
    // second more.
    ASSERT_TRUE (test::writeSparseWav (bound, 1, 8000, 60 * 8000));
    ASSERT_TRUE (test::writeSparseWav (over, 1, 8000, 61 * 8000));
    ASSERT_TRUE (test::writeSparseWav (huge, 2, 44100, test::largestStereoWavFrames));

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    juce::ValueTree tree;
    {
        juce::MemoryInputStream stream (static_cast<const char*> (saved.getData()) + 6, saved.getSize() - 6, false);
        tree = juce::ValueTree::readFromStream (stream);
    }
    auto midi = tree.getChildWithName ("midi");
    int note = 60;
    // Notes follow the list's order: 60 gets bound, 61 over and 62 huge. Each slot is saved as
    // locked, so the lock also shows which restore went through.
    for (const auto& file : { bound, over, huge })
        midi.appendChild (juce::ValueTree ("slot", { { "note", note++ }, { "file", file.getFullPathName() }, { "locked", true } }), nullptr);
    juce::MemoryOutputStream edited;
    edited.write ("TXAS\x01\x00", 6);
    tree.writeToStream (edited);

    TX5AudioProcessor other;
    test::LogCapture log;
    auto* mapping = other.getMidiMapping();
    // Note 61 starts with a five-frame sample and 62 with none, which covers both ways of leaving
    // a note as it was.
    mapping->restoreSlot (61, bound, std::make_shared<juce::AudioBuffer<float>> (1, 5), 8000.0, false);
    const test::PeakMemoryGrowth peak;
    {
        // The limit of 1 GiB covers just the restore, so reading the big file whole would fail
        // here. The scope lifts it again before the checks.
        const test::ScopedMemoryLimit limit (1u << 30);
        other.setStateInformation (edited.getData(), (int) edited.getDataSize());
    }
    // 160 MiB is ample for the one sample that is restored: 480000 mono floats take about 1.9 MB.
    EXPECT_LT (peak.bytes(), (std::size_t (160) << 20) * test::residentMemoryScale);

    ASSERT_NE (mapping->getSlot (60).buffer, nullptr);
    EXPECT_EQ (mapping->getSlot (60).buffer->getNumSamples(), 60 * 8000);
    EXPECT_TRUE (mapping->getSlot (60).locked);
    EXPECT_EQ (mapping->getSlot (61).buffer->getNumSamples(), 5) << "a sample over the bound leaves the slot";
    EXPECT_EQ (mapping->getSlot (62).buffer, nullptr);
    EXPECT_FALSE (mapping->getSlot (62).occupied);
    EXPECT_TRUE (log.contains ("[midi-binding] too long note=61 " + over.getFullPathName()));
    EXPECT_TRUE (log.contains ("[midi-binding] too long note=62 " + huge.getFullPathName()));
    EXPECT_TRUE (log.contains ("[midi-binding] restored=1 failed=2"));
}

// A restored slot of a minute of a 255-channel Ogg (a few kilobytes, 2.7 GB over its channels) holds its first
// two channels, and its note sounds them.
TEST_F (TX5AudioProcessorTest, ARestoredSlotOfAManyChannelOggHoldsAndPlaysItsFirstTwoChannels)
{
    // Two channels of 60 s at 44100 Hz are 2646000 frames each, about 21 MB as floats. All 255
    // channels would not fit in the limit set below.
    const auto file = test::makeTempFolder ("plugin-wide").getChildFile ("wide.ogg");
    const auto bytes = test::makeLongOgg (255, 60.0);
    ASSERT_FALSE (bytes.isEmpty());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    juce::ValueTree tree;
    {
        juce::MemoryInputStream stream (static_cast<const char*> (saved.getData()) + 6, saved.getSize() - 6, false);
        tree = juce::ValueTree::readFromStream (stream);
    }
    // Appends to the live tree, since a ValueTree returned by getChildWithName() refers to the
    // same shared data.
    tree.getChildWithName ("midi").appendChild (juce::ValueTree ("slot", { { "note", 60 }, { "file", file.getFullPathName() } }), nullptr);
    juce::MemoryOutputStream edited;
    edited.write ("TXAS\x01\x00", 6);
    tree.writeToStream (edited);

    const test::PeakMemoryGrowth peak;
    {
        const test::ScopedMemoryLimit limit (1u << 30);
        processor->setStateInformation (edited.getData(), (int) edited.getDataSize());
    }
    // The allowance is well above the 21 MB kept but far below the size of all channels, so
    // decoding everything and then dropping channels would fail.
    EXPECT_LT (peak.bytes(), (std::size_t (160) << 20) * test::residentMemoryScale);
    const auto& slot = processor->getMidiMapping()->getSlot (60);
    ASSERT_NE (slot.buffer, nullptr);
    EXPECT_EQ (slot.buffer->getNumChannels(), 2);
    EXPECT_EQ (slot.buffer->getNumSamples(), 60 * 44100);

    run (notes ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0 } }));
    juce::AudioBuffer<float> out;
    // Nine blocks run in all, counting the one with the note-on, and out keeps the last. It starts
    // 8 * 512 = 4096 frames into the note, past the very start of the sample.
    for (int block = 0; block < 8; ++block)
        out = run();
    EXPECT_GT (out.getMagnitude (0, 0, blockSize), 0.05f);
    EXPECT_GT (out.getMagnitude (1, 0, blockSize), 0.05f);
}

// A processor with no S-Mode session must save a child without properties, and restoring that
// child must not leave a pending session behind.
TEST_F (TX5AudioProcessorTest, WithoutASessionTheSModeChildIsEmptyAndRestoresNothing)
{
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    juce::MemoryInputStream stream (static_cast<const char*> (state.getData()) + 6, state.getSize() - 6, false);
    const auto tree = juce::ValueTree::readFromStream (stream);
    // The child may be there, but it holds nothing a restore could mistake for a session.
    EXPECT_EQ (tree.getChildWithName ("smode").getNumProperties(), 0);
    EXPECT_EQ ((int) tree.getChildWithName ("variation")["version"], 1);

    processor->getUiState().loadedFiles = "a.wav|b.wav";
    processor->getStateInformation (state);
    TX5AudioProcessor other;
    other.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (other.getUiState().pendingSMode);

    juce::MemoryBlock again;
    // Nothing in this test sets loadedFiles on the second instance, so the value found after its
    // own save came from the restored state and was not overwritten by that save.
    other.getStateInformation (again);
    EXPECT_EQ (other.getAppState().getRoot().getChildWithName ("ui")["loadedFiles"].toString(), "a.wav|b.wav");
}

// Follows one session through save, restore, second save and reset. The second save matters most:
// the stem paths have to be known to the restored service too, or a project saved twice would lose
// them.
TEST_F (TX5AudioProcessorTest, AnSModeSessionIsSavedAndStillHasItsStemsAfterARestore)
{
    auto* smode = processor->getRegistry()->getAs<SModeService> ("smode");
    ASSERT_NE (smode, nullptr);
    const auto folder = test::makeTempFolder ("smode");
    const auto drums = folder.getChildFile ("song_Drums.wav");
    const auto bass = folder.getChildFile ("song_Bass.wav");
    ASSERT_TRUE (test::writeAudioFile (drums, test::makeSine (80.0, 48000.0, 0.1, 2), 48000.0));
    ASSERT_TRUE (test::writeAudioFile (bass, test::makeSine (40.0, 48000.0, 0.1, 2), 48000.0));

    smode->sourceFile = folder.getChildFile ("song.wav");
    // The stem order is kept from here to the saved list, and the comparisons below depend on it:
    // drums first, then bass.
    smode->loadStemAudio ({ drums, bass });
    smode->model.bpm = 97.5;
    EXPECT_EQ (processor->getMidiMapping()->getSModeModel(), &smode->model) << "wired on smode.workflow.ready";

    // Skips the six-byte header and reads the tree. The stream works on the block's own memory,
    // which is fine because the tree is complete before the function returns.
    const auto readTree = [] (const juce::MemoryBlock& block) {
        juce::MemoryInputStream stream (static_cast<const char*> (block.getData()) + 6, block.getSize() - 6, false);
        return juce::ValueTree::readFromStream (stream);
    };
    // Collects the paths in child order. A missing stems child gives an empty list, since an
    // invalid ValueTree has no children.
    const auto stemPaths = [] (const juce::ValueTree& child) {
        juce::StringArray paths;
        for (const auto& stem : child.getChildWithName ("stems"))
            paths.add (stem["file"].toString());
        return paths;
    };
    const juce::StringArray expectedStems { drums.getFullPathName(), bass.getFullPathName() };

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const auto saved = readTree (state).getChildWithName ("smode");
    EXPECT_EQ (saved["sourceFile"].toString(), smode->sourceFile.getFullPathName());
    EXPECT_EQ ((int) saved["stemCount"], 2);
    EXPECT_EQ ((double) saved["bpm"], 97.5);
    // The rate comes from the stem files, written at 48000 Hz, and not from the processor's 44100
    // Hz.
    EXPECT_EQ ((double) saved["sampleRate"], 48000.0);
    EXPECT_EQ (stemPaths (saved), expectedStems);

    // A second instance restores the session as the root component does: the saved stems, no separation.
    TX5AudioProcessor other;
    other.setStateInformation (state.getData(), (int) state.getSize());
    auto& pending = other.getUiState();
    ASSERT_TRUE (pending.pendingSMode);
    EXPECT_EQ (pending.pendingStemFiles, expectedStems);
    auto* restored = other.getRegistry()->getAs<SModeService> ("smode");
    ASSERT_NE (restored, nullptr);
    restored->sourceFile = juce::File (pending.pendingSModeSource);
    juce::Array<juce::File> files;
    for (const auto& path : pending.pendingStemFiles)
        files.add (juce::File (path));
    // Loading happens after sourceFile is set, so the next save finds both the source and the
    // stems.
    restored->loadStemAudio (files);
    ASSERT_TRUE (restored->hasAudio);

    juce::MemoryBlock again;
    other.getStateInformation (again);
    const auto resaved = readTree (again).getChildWithName ("smode");
    EXPECT_EQ (resaved["sourceFile"].toString(), smode->sourceFile.getFullPathName());
    EXPECT_EQ (stemPaths (resaved), expectedStems) << "the stems are named after a restore too";

    // After a reset the same processor must save an empty child again, with neither the old
    // properties nor the old stems.
    smode->reset();
    processor->getStateInformation (state);
    const auto empty = readTree (state).getChildWithName ("smode");
    EXPECT_EQ (empty.getNumProperties(), 0);
    EXPECT_EQ (empty.getNumChildren(), 0);
}

// Two cases decide who holds the process-wide pointers after a close. If the closing instance
// doesn't hold them, they stay as they are; if it does, the surviving instance takes them over.
TEST_F (TX5AudioProcessorTest, ClosingOneOfTwoInstancesLeavesTheOtherOneTheProcessWidePointers)
{
    auto second = std::make_unique<TX5AudioProcessor>();
    EXPECT_EQ (ServiceLocator::getRegistry(), second->getRegistry());

    // Moves the pointers back to the first instance while the second is still open, so closing the
    // second must not clear them.
    processor->claimProcessWidePointers();
    second.reset();
    EXPECT_EQ (ServiceLocator::getRegistry(), processor->getRegistry()) << "pointers into the first stay";

    // Construction claims the pointers for the new instance, so this time the one that closes is
    // the one they refer to.
    second = std::make_unique<TX5AudioProcessor>();
    second.reset();
    EXPECT_EQ (ServiceLocator::getRegistry(), processor->getRegistry()) << "the survivor takes them over";
    EXPECT_EQ (ServiceLocator::getBus(), &processor->getBus());
    EXPECT_EQ (ServiceLocator::getAppState(), &processor->getAppState());

    // The closed instances had logging of their own, so this checks that messages still reach a
    // working logger.
    test::LogCapture log;
    juce::Logger::writeToLog ("[Test] still logging");
    EXPECT_TRUE (log.contains ("[Test] still logging"));
}

TEST_F (TX5AudioProcessorTest, AnEditorThatNeverReachesAWindowBuildsNothing)
{
    // A host asking whether there is an editor creates one and releases it unseen.
    ServiceLocator::shutdown();
    // The pointers have just been cleared and capture starts before the editor is created, so any
    // claim or log line from the probe would show in the checks below.
    test::LogCapture log;
    std::unique_ptr<juce::AudioProcessorEditor> probe (processor->createEditor());
    // The size is known without a window, so a host can lay out its own frame before the editor is
    // shown.
    EXPECT_EQ (probe->getWidth(), 1100);
    EXPECT_EQ (static_cast<TX5AudioProcessorEditor*> (probe.get())->getRootComponent(), nullptr);
    // The destructor must also cope with a root component that was never built, and must not take
    // a snapshot of bindings.
    probe.reset();

    EXPECT_EQ (ServiceLocator::getRegistry(), nullptr);
    EXPECT_EQ (log.count ("[TX5AudioProcessorEditor]"), 0);
    EXPECT_EQ (log.count ("[RootComponent]"), 0);
    EXPECT_EQ (log.count ("[AppState] snapshotAllBindings"), 0);
}

TEST_F (TX5AudioProcessorTest, TheEditorBuildsItsPagesOnceInAWindowClaimsThePointersAndCanBeReopened)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    // The second round opens a new editor on the same processor, which fails if the first one left
    // something behind.
    for (int round = 0; round < 2; ++round)
    {
        // Clears the pointers so that finding them set later proves the editor claimed them.
        ServiceLocator::shutdown();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1100);
        EXPECT_EQ (editor->getHeight(), 750);
        ASSERT_NE (editor->getConstrainer(), nullptr);
        EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 800);
        EXPECT_EQ (editor->getConstrainer()->getMaximumHeight(), 1600);

        auto& tx5Editor = *static_cast<TX5AudioProcessorEditor*> (editor.get());
        // Gives the editor a window, which is the moment its root component is built.
        editor->addToDesktop (0);
        auto* root = tx5Editor.getRootComponent();
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (root->getParentComponent(), editor.get());
        EXPECT_EQ (root->getBounds(), editor->getLocalBounds());
        EXPECT_EQ (ServiceLocator::getRegistry(), processor->getRegistry());
        EXPECT_FALSE (root->getExitButton().isVisible()) << "the plug-in's look, from its own record";

        // Leaving and re-entering a window keeps the pages.
        editor->removeFromDesktop();
        editor->addToDesktop (0);
        // The same pointer after removal and return means the pages were kept and not built a
        // second time.
        EXPECT_EQ (tx5Editor.getRootComponent(), root);
        editor.reset();
    }

    // Logging has to survive the editors that were closed.
    test::LogCapture log;
    juce::Logger::writeToLog ("[Test] after the editor");
    EXPECT_TRUE (log.contains ("[Test] after the editor"));
}

// A host with several instances, one of them decoding or analysing: closing another one does not wait for it.
TEST_F (TX5AudioProcessorTest, ClosingAnInstanceWaitsForItsOwnDetachedJobsOnly)
{
    // Together with the fixture's processor, three instances are open, so neither close below is
    // that of the last one.
    auto owner = std::make_unique<TX5AudioProcessor>();
    auto bystander = std::make_unique<TX5AudioProcessor>();
    // The job is tied to the owner's registry, which is how a closing instance tells its own jobs
    // from those of others.
    const auto job = test::HeldJob::start (owner->getRegistry());

    // A close that waited for the held job would take the whole shutdown timeout.
    const auto closing = juce::Time::getMillisecondCounterHiRes();
    bystander.reset();
    // A third of the timeout leaves room for a slow machine and is still far below a close that
    // waited it out.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - closing, detachedJobsShutdownTimeoutMs / 3.0);
    // Proves the quick close was not just a job that had finished early.
    EXPECT_FALSE (job->ended);

    // Its own instance waits for it, while the fixture's instance lives on.
    auto releaser = job->releaseSoon();
    owner.reset();
    EXPECT_TRUE (job->ended);
    releaser.join();
}

// The module may be unloaded, and JUCE go, once the last instance has gone: it waits for every job.
TEST_F (TX5AudioProcessorTest, TheLastInstanceWaitsForEveryDetachedJob)
{
    auto other = std::make_unique<TX5AudioProcessor>();
    // With a null registry the job belongs to nobody, so just the last instance to close has to
    // wait for it.
    const auto job = test::HeldJob::start (nullptr); // a job of no instance's
    // The fixture's processor is still open, so this is not the last instance and the job may go
    // on.
    other.reset();
    EXPECT_FALSE (job->ended);

    auto releaser = job->releaseSoon();
    // Now the last instance closes and must wait for the job. TearDown() then finds the pointer
    // already empty.
    processor.reset();
    EXPECT_TRUE (job->ended);
    releaser.join();
}

// A project saved with the browser in drum-library mode reopens in that mode, on the same folder.
TEST_F (TX5AudioProcessorTest, ALibraryModeProjectReopensInLibraryModeOnItsFolder)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto library = test::makeTempFolder ("drum-library");
    ASSERT_TRUE (test::writeAudioFile (library.getChildFile ("kick.wav"), test::makeSine (60.0, sampleRate, 0.2, 1), sampleRate));
    // Gives the editor a window so its pages exist, then returns the browser page, or null when no
    // root component was built.
    const auto browserOf = [] (juce::AudioProcessorEditor& editor)
    {
        editor.addToDesktop (0);
        auto* root = static_cast<TX5AudioProcessorEditor&> (editor).getRootComponent();
        return root != nullptr ? dynamic_cast<SampleBrowserPage*> (root->getPage (RootComponent::browserPage)) : nullptr;
    };

    juce::MemoryBlock state;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        auto* browser = browserOf (*editor);
        ASSERT_NE (browser, nullptr);
        browser->enterLibraryMode();
        browser->loadLibraryFolder (library);
        // Loading the folder runs in detached jobs. Once they have ended, the pumping after it
        // delivers results they left for the message thread, so the view is settled before it is
        // recorded.
        ASSERT_TRUE (test::pumpUntil ([&] { return waitForDetachedJobs (0); }, 5000));
        test::pumpMessages (50);
        editor.reset(); // the root component records the browser's view as it goes
    }
    // Saving comes after the editor has closed, since the folder and the mode are recorded when
    // its root component goes.
    processor->getStateInformation (state);

    TX5AudioProcessor fresh;
    fresh.setStateInformation (state.getData(), (int) state.getSize());
    test::pumpMessages (50); // "state.restored" with no editor open: the record waits for one
    std::unique_ptr<juce::AudioProcessorEditor> editor (fresh.createEditor());
    auto* browser = browserOf (*editor);
    ASSERT_NE (browser, nullptr);
    // The restore continues on the message thread after the window opens, so mode and folder are
    // awaited together.
    EXPECT_TRUE (test::pumpUntil ([&] { return browser->isLibraryMode() && browser->getCurrentLibraryFolder() == library; }, 5000))
        << "library mode " << browser->isLibraryMode() << " on " << browser->getCurrentLibraryFolder().getFullPathName();
    // The flag is cleared when the record is used, so a window opened later would not apply the
    // same restore again.
    EXPECT_FALSE (fresh.getUiState().restored) << "the restore was taken";
    // Lets the folder's jobs finish while the browser still exists, before the editor and its
    // processor go.
    ASSERT_TRUE (test::pumpUntil ([&] { return waitForDetachedJobs (0); }, 5000));
    editor.reset();
}

// The host may unload the module right after its last instance goes: a job the editor left running (a
// decode, a fetch) must have ended by then.
TEST_F (TX5AudioProcessorTest, AnInstanceGoesOnlyAfterTheDetachedJobsHaveEnded)
{
    // The job writes to this local from its own thread through a reference, so it must be atomic
    // and the job must end before the test returns.
    std::atomic<bool> ended { false };
    runDetached (processor->getRegistry(), [&ended]
    {
        // The delay keeps the job running when the reset below begins. A processor that didn't
        // wait would return with ended still false.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        ended = true;
    });
    processor.reset();
    EXPECT_TRUE (ended);
}

} // namespace tx5
