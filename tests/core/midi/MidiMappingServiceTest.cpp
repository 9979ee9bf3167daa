/*
 * Drives the MIDI mapping service from the outside: files are mapped to notes, notes and keys are
 * sent in, and the rendered audio and the published events are checked. The fixture owns the event
 * bus, the service and a temporary folder, and records what arrives on the bus. Events wait in the
 * service until they are delivered, so a test sends input, usually renders a block, and then reads
 * them through take(). Slot audio can come straight from restoreSlot() or, later, from a preview
 * cache, and the tests of the second kind wait for it. Caches and S-Mode documents are locals of a
 * test and are detached from the service before they go.
 */
#include "core/midi/MidiMappingService.h"

#include "audio/SamplePreviewCache.h"
#include "core/AudioFormats.h"
#include "core/MicroFade.h"
#include "core/midi/SModeTestModel.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/MemoryLimit.h"
#include "support/SoundsByPath.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

namespace tx5
{

namespace
{
constexpr int blockSize = 512;

// A constant level lets one output sample show the gain: a 0.5 buffer that reads 0.4 was played at
// 0.8.
std::shared_ptr<const juce::AudioBuffer<float>> makeConstant (float value, int numSamples, int numChannels = 2)
{
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::fill (buffer->getWritePointer (c), value, numSamples);
    return buffer;
}

struct Published
{
    juce::String topic;
    juce::var payload;
};

// Prepares the service at 44100 Hz with blocks of 512 samples, about 11.6 ms. Tests reach into its
// members directly, so a test that needs another setting changes it after SetUp().
class MidiMappingServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The switch lives outside the fixture, so it is set for each test and does not depend on
        // what ran before. The sample values expected at the start of a note need the fade.
        microFadeEnabled = true;
        folder = test::makeTempFolder ("midi");
        // The lambda copies the topic pointer, which points to a string literal and so stays valid
        // after the loop ends.
        for (const auto* topic : { "midi.pad.triggered", "midi.pad.stopped", "midi.learn.waiting", "midi.learn.locked",
                                   "smode.midi.learn.waiting", "smode.midi.learn.assigned", "smode.segment.triggered",
                                   "smode.segment.stopped", "smode.transport.stopped" })
            bus.subscribe (topic, [this, topic] (const juce::var& payload) { published.push_back ({ topic, payload }); });

        service.initialise();
        service.prepareToPlay (blockSize, 44100.0);
    }

    // Shuts the service down while the bus and the recorded events still exist. One test has
    // already called shutdown() by then, so a second call has to be harmless.
    void TearDown() override { service.shutdown(); }

    /** A real WAV file of a constant level. */
    juce::File makeSampleFile (const juce::String& name, float level = 0.5f, int numSamples = 4410)
    {
        // The default of 4410 frames is 0.1 s at 44100 Hz. The write is checked with EXPECT
        // because ASSERT returns without a value and cannot be used in a function that returns a
        // file.
        auto file = folder.getChildFile (name);
        juce::AudioBuffer<float> audio (1, numSamples);
        juce::FloatVectorOperations::fill (audio.getWritePointer (0), level, numSamples);
        EXPECT_TRUE (test::writeAudioFile (file, audio, 44100.0, test::FixtureFormat::wav, 24));
        return file;
    }

    std::vector<juce::File> makeFiles (int count, const juce::String& prefix = "hit")
    {
        std::vector<juce::File> files;
        for (int i = 0; i < count; ++i)
            files.push_back (makeSampleFile (prefix + juce::String (i) + ".wav"));
        return files;
    }

    juce::AudioBuffer<float> render()
    {
        juce::AudioBuffer<float> out (2, blockSize);
        // A new JUCE buffer holds undefined samples, so without the clear a silent block could
        // read as sound.
        out.clear();
        service.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, blockSize));
        return out;
    }

    std::vector<Published> take (const juce::String& topic)
    {
        // Delivers the waiting events first, so the callbacks have filled published before it is
        // searched. Entries are copied and stay in the list, so counts add up over a test: after
        // two pads, a third note that reports nothing still gives 2.
        service.deliverPendingEvents();
        std::vector<Published> matching;
        for (const auto& entry : published)
            if (entry.topic == topic)
                matching.push_back (entry);
        return matching;
    }

    // Declared before the service, which is built with its address. Members are destroyed in
    // reverse order, so the bus outlives the service.
    EventBus bus;
    MidiMappingService service { &bus };
    std::vector<Published> published;
    juce::File folder;
};
} // namespace

// Slots ----------------------------------------------------------------------------------------------------

TEST_F (MidiMappingServiceTest, ABrowserPageMapsItsFirstTwentyFilesToNotes48To67)
{
    // Files 0 to 19 take notes 48 to 67. File 20 would need 68, which is outside the page range,
    // so it gets -1.
    const auto page = makeFiles (25);
    service.autoMapBrowserPage (page);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (service.getNoteForFile (page[(size_t) i]), 48 + i);
    EXPECT_EQ (service.getNoteForFile (page[20]), -1);
    EXPECT_FALSE (service.getSlot (68).occupied);

    // The second page replaces the whole range and not just its own three notes: 48 to 50 are
    // filled and 51 to 67 become empty.
    const auto smallPage = makeFiles (3, "small");
    service.autoMapBrowserPage (smallPage);
    EXPECT_EQ (service.getNoteForFile (smallPage[2]), 50);
    for (int note = 51; note < 68; ++note)
        EXPECT_FALSE (service.getSlot (note).occupied) << note;
}

TEST_F (MidiMappingServiceTest, LockedNotesAndFilesLockedElsewhereSurviveAPageChange)
{
    const auto x = makeSampleFile ("x.wav");
    const auto locked90 = makeSampleFile ("locked90.wav");
    service.lockNote (50, x);
    service.lockNote (90, locked90);

    // Position decides the note: page[2] belongs to 50, which is locked to x, and page[4] belongs
    // to 52 but is already locked to 90. Both are passed over without moving the rest up, so
    // page[5] still lands on 48 + 5 = 53.
    auto page = makeFiles (6);
    page[2] = makeSampleFile ("y.wav");
    page[4] = locked90;
    service.autoMapBrowserPage (page);

    EXPECT_EQ (service.getSlot (50).file, x);
    EXPECT_TRUE (service.getSlot (50).locked);
    EXPECT_EQ (service.getNoteForFile (page[2]), -1) << "y is mapped nowhere";
    EXPECT_FALSE (service.getSlot (52).occupied) << "the file locked to 90 is not mapped twice";
    EXPECT_EQ (service.getNoteForFile (locked90), 90);
    EXPECT_EQ (service.getNoteForFile (page[5]), 53);
}

TEST_F (MidiMappingServiceTest, RegistrationFillsNotesAbove67ThenBelow48AndKeepsTheNoteOfAKnownFile)
{
    const auto kick = makeSampleFile ("kick.wav");
    EXPECT_EQ (service.registerSampleAtNextFreeNote (kick), 68);
    EXPECT_EQ (service.registerSampleAtNextFreeNote (kick), 68);

    const auto missing = folder.getChildFile ("missing.wav");
    EXPECT_EQ (service.registerSampleAtNextFreeNote (missing), 69);
    EXPECT_EQ (service.registerSampleAtNextFreeNote (missing), 69) << "a missing file keeps its slot too";
    // A file without a path gets no slot, unlike the missing file above, which does have a path.
    EXPECT_EQ (service.registerSampleAtNextFreeNote (juce::File()), -1);

    // Notes 68 and 69 are taken, so the first 58 files (index 0 to 57) get 70 to 127 and the next
    // 48 (index 58 to 105) get 0 to 47. That uses up the free notes, and the next file gets -1
    // although 48 to 67 are empty, because those are left to the browser page.
    std::vector<int> notes;
    for (int i = 0; i < 106; ++i)
        notes.push_back (service.registerSampleAtNextFreeNote (makeSampleFile ("r" + juce::String (i) + ".wav", 0.1f, 16)));
    EXPECT_EQ (notes[57], 127);
    EXPECT_EQ (notes[58], 0);
    EXPECT_EQ (notes[105], 47);
    EXPECT_EQ (service.registerSampleAtNextFreeNote (makeSampleFile ("late.wav", 0.1f, 16)), -1);
    for (int note = 48; note < 68; ++note)
        EXPECT_FALSE (service.getSlot (note).occupied);
}

TEST_F (MidiMappingServiceTest, LockingAFileToAnotherNoteClearsItsEarlierLock)
{
    const auto x = makeSampleFile ("x.wav");
    service.lockNote (60, x);
    service.lockNote (72, x);
    EXPECT_FALSE (service.getSlot (60).occupied);
    EXPECT_EQ (service.getLockedNoteForFile (x), 72);

    // Unlocking empties the slot as well as removing the lock: at the end x has no note at all.
    // Notes 128 and -1 lie outside 0 to 127, and the calls with them change nothing.
    service.unlockNote (72);
    EXPECT_EQ (service.getLockedNoteForFile (x), -1);
    service.lockNote (128, x);
    service.unlockNote (-1);
    EXPECT_EQ (service.getNoteForFile (x), -1);
}

TEST (MidiMappingServiceNames, NamesNotesWithMiddleCAsC3)
{
    // The octave is note / 12 - 2 and the name comes from the remainder: 127 is 10 * 12 + 7, so G
    // and 10 - 2 = 8, while 23 is 1 * 12 + 11, so B and 1 - 2 = -1.
    const std::vector<std::pair<int, const char*>> cases { { 60, "C3" }, { 48, "C2" }, { 71, "B3" }, { 0, "C-2" },
                                                           { 127, "G8" }, { 61, "C#3" }, { 23, "B-1" } };
    for (const auto& [note, name] : cases)
        EXPECT_EQ (MidiMappingService::getNoteName (note), name) << note;
}

TEST_F (MidiMappingServiceTest, SlotsWithoutACacheStaySilentUntilOneIsSet)
{
    const auto file = makeSampleFile ("kick.wav");
    service.lockNote (60, file);
    EXPECT_TRUE (service.getSlot (60).occupied);
    EXPECT_EQ (service.getSlot (60).buffer, nullptr);

    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    SamplePreviewCache cache (formats, {});
    service.setSamplePreviewCache (&cache);

    juce::AudioBuffer<float> audio (1, 100);
    audio.clear();
    // The cached rate of 22050 differs from the 44100 of the file on disk, so the rate found in
    // the slot shows which of the two it was filled from.
    cache.cacheBuffer (file, audio, 22050.0);
    ASSERT_TRUE (test::pumpUntil ([&] { return service.getSlot (60).buffer != nullptr; }));
    EXPECT_EQ (service.getSlot (60).sampleRate, 22050.0) << "late-resolved from the cache";

    service.lockNote (61, file);
    EXPECT_NE (service.getSlot (61).buffer, nullptr) << "resolved from the cache at once";
    // The cache is a local and is destroyed before the fixture's service, so the service has to
    // let go of it here.
    service.setSamplePreviewCache (nullptr);
}

TEST_F (MidiMappingServiceTest, ACacheMissIsDecodedOffTheSlotLockAndAStaleDecodeIsDropped)
{
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    SamplePreviewCache cache (formats, {});
    service.setSamplePreviewCache (&cache);

    const auto page = makeFiles (2);
    service.autoMapBrowserPage (page);
    service.unlockNote (49); // changes the slot before its decode can land

    ASSERT_TRUE (test::pumpUntil ([&] { return service.getSlot (48).buffer != nullptr; }));
    EXPECT_EQ (service.getSlot (48).buffer->getNumSamples(), 4410);
    // Allows time for a late decode of note 49 to arrive. Without the wait, the null buffer below
    // could just mean that the decode had not finished.
    test::pumpMessages (50);
    EXPECT_EQ (service.getSlot (49).buffer, nullptr);
    EXPECT_FALSE (service.getSlot (49).occupied);
    service.setSamplePreviewCache (nullptr);
}

TEST_F (MidiMappingServiceTest, ASlotKeepsTheSamplesPathAndPlaysItsSound)
{
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    SamplePreviewCache cache (formats, {});
    test::SoundsByPath sounds;
    service.setSamplePreviewCache (&cache, &sounds);

    // One sound already cached (a hand-back caches its audio), one only on disk (decoded for the slot).
    const auto cachedSample = makeSampleFile ("cachedSample.wav", 0.1f);
    const auto diskSample = makeSampleFile ("diskSample.wav", 0.1f);
    // The sounds are 300 and 400 frames long and the samples 4410, so the length of a slot's
    // buffer tells which file it plays.
    const auto cachedSound = makeSampleFile ("cachedSound.wav", 0.3f, 300);
    const auto diskSound = makeSampleFile ("diskSound.wav", 0.4f, 400);
    sounds.bySample[cachedSample.getFullPathName()] = cachedSound;
    sounds.bySample[diskSample.getFullPathName()] = diskSound;
    // Just the first sound is put in the cache. Note 49 therefore has to be decoded, and it is the
    // one waited for below.
    cache.cacheBuffer (cachedSound, *makeConstant (0.3f, 300, 1), 44100.0);

    service.autoMapBrowserPage ({ cachedSample, diskSample });
    ASSERT_TRUE (test::pumpUntil ([&] { return service.getSlot (49).buffer != nullptr; }));
    const struct
    {
        int note;
        juce::File sample;
        int soundLength;
    } cases[] = { { 48, cachedSample, 300 }, { 49, diskSample, 400 } };
    for (const auto& c : cases)
    {
        const auto slot = service.getSlot (c.note);
        EXPECT_EQ (slot.file, c.sample) << c.note;
        ASSERT_NE (slot.buffer, nullptr) << c.note;
        EXPECT_EQ (slot.buffer->getNumSamples(), c.soundLength) << c.note;
    }
    EXPECT_EQ (service.getOccupiedSlotsMeta().front().file, cachedSample) << "the saved state names the sample";

    // The pad's event names the sample too.
    service.handleNoteOn (1, 48, 1.0f);
    render();
    const auto triggered = take ("midi.pad.triggered");
    ASSERT_EQ (triggered.size(), 1u);
    EXPECT_EQ (triggered[0].payload["filePath"].toString(), cachedSample.getFullPathName());

    // The sample's sound goes back to the sample: a locked slot keeps its lock and takes the sample's audio.
    service.lockNote (70, diskSample);
    // The entry goes before soundChanged(), so that the lookup it leads to finds no sound for the
    // sample and falls back to the sample's own audio.
    sounds.bySample.erase (diskSample.getFullPathName());
    // The file now sits on two notes, since locking it to 70 left its unlocked page slot 49 in
    // place. One call has to refresh both.
    service.soundChanged (diskSample);
    ASSERT_TRUE (test::pumpUntil ([&] { return service.getSlot (70).buffer != nullptr && service.getSlot (49).buffer != nullptr; }));
    for (const auto note : { 49, 70 })
    {
        EXPECT_EQ (service.getSlot (note).file, diskSample) << note;
        EXPECT_EQ (service.getSlot (note).buffer->getNumSamples(), 4410) << note;
    }
    EXPECT_TRUE (service.getSlot (70).locked);
    EXPECT_EQ (service.getSlot (48).buffer->getNumSamples(), 300) << "another sample's slot is left alone";
    service.setSamplePreviewCache (nullptr);
}

// The decode worker takes no sample longer than the preview cache's bound (60 s): a longer one leaves its note
// silent with a log line, as the cache passes it over, and takes no memory for its length. 8 kHz mono keeps
// the bounded files small; the honest 4 GB WAV is a hole of the file.
struct SlotLengthCase
{
    const char* name;
    int channels;
    int sampleRate;
    juce::int64 frames;
    bool decoded;
};

// Adds a parameter to the service fixture, so that each case runs with a new service and its own
// folder.
class MidiMappingSlotLengths : public MidiMappingServiceTest, public ::testing::WithParamInterface<SlotLengthCase>
{
};

TEST_P (MidiMappingSlotLengths, ASampleOverTheBoundLeavesItsNoteSilent)
{
    const auto& c = GetParam();
    const auto file = folder.getChildFile ("long.wav");
    ASSERT_TRUE (test::writeSparseWav (file, c.channels, c.sampleRate, c.frames));
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    SamplePreviewCache cache (formats, {});
    test::LogCapture logs;

    // Starts measuring before the cache is attached and is read after the limit's scope has
    // closed, so it covers the whole load.
    const test::PeakMemoryGrowth peak;
    {
        const test::ScopedMemoryLimit limit (1u << 30);
        service.setSamplePreviewCache (&cache);
        service.autoMapBrowserPage ({ file });
        if (c.decoded)
        {
            ASSERT_TRUE (test::pumpUntil ([&] { return service.getSlot (48).buffer != nullptr; }));
            EXPECT_EQ (service.getSlot (48).buffer->getNumSamples(), c.frames);
        }
        else
        {
            // The log line shows that the worker has reached the file and passed it over. A null
            // buffer alone would look the same while a decode was still running.
            ASSERT_TRUE (test::pumpUntil ([&] { return logs.contains ("[MidiMappingService]   Sample too long, note stays silent: long.wav ("); }));
            test::pumpMessages (50);
            EXPECT_TRUE (service.getSlot (48).occupied);
            EXPECT_EQ (service.getSlot (48).buffer, nullptr);
            // The note stays mapped although it has no audio, so playing it must be harmless and
            // give silence.
            service.handleNoteOn (1, 48, 1.0f);
            EXPECT_EQ (render().getMagnitude (0, blockSize), 0.0f);
        }
        service.setSamplePreviewCache (nullptr);
    }
    // 160 << 20 is 160 MiB before scaling. The longest accepted case needs far less: 480000 mono
    // frames of 4 bytes are about 1.9 MB.
    EXPECT_LT (peak.bytes(), (std::size_t (160) << 20) * test::residentMemoryScale);
}

// The bound itself is accepted: 480000 frames at 8000 Hz are exactly 60 s and are decoded, while
// 488000 frames, 61 s, are not.
INSTANTIATE_TEST_SUITE_P (Lengths, MidiMappingSlotLengths,
                          ::testing::Values (SlotLengthCase { "exactlyTheBound", 1, 8000, 60 * 8000, true },
                                             SlotLengthCase { "oneSecondOver", 1, 8000, 61 * 8000, false },
                                             SlotLengthCase { "honest4GbStereo", 2, 44100, test::largestStereoWavFrames, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (MidiMappingServiceTest, TheBrowserPageEventMapsTheVisibleTiles)
{
    const auto page = makeFiles (2);
    juce::Array<juce::var> paths { page[0].getFullPathName(), page[1].getFullPathName() };
    // The mapping is read directly after publish() without waiting for messages, so the service
    // has to act on the event within that call.
    bus.publish ("browser.page.changed", juce::var (paths));
    EXPECT_EQ (service.getNoteForFile (page[1]), 49);

    // A payload that is not an array leaves the present mapping as it was and does not clear the
    // page.
    bus.publish ("browser.page.changed", juce::var ("not a list"));
    EXPECT_EQ (service.getNoteForFile (page[1]), 49);
}

TEST_F (MidiMappingServiceTest, OccupiedSlotsRoundTripThroughTheirMetaAndRestore)
{
    const auto file = makeSampleFile ("kick.wav");
    // Restored out of order to show that the meta list is sorted by note. The same file may sit on
    // both 70 and 5 here, so restoring does not drop the earlier lock as lockNote() would, and
    // note 200 is out of range and ignored.
    service.restoreSlot (70, file, makeConstant (0.1f, 100), 48000.0, true);
    service.restoreSlot (5, file, makeConstant (0.1f, 100), 22050.0, false);
    service.restoreSlot (200, file, makeConstant (0.1f, 100), 22050.0, false);

    const auto meta = service.getOccupiedSlotsMeta();
    ASSERT_EQ (meta.size(), 2u);
    EXPECT_EQ (meta[0].note, 5);
    EXPECT_EQ (meta[1].note, 70);
    EXPECT_EQ (meta[1].sampleRate, 48000.0);
    EXPECT_TRUE (meta[1].locked);
    EXPECT_EQ (meta[1].file, file);
}

// Playing -------------------------------------------------------------------------------------------------

TEST_F (MidiMappingServiceTest, ANoteSoundsFromTheNextBlockAndReportsItsPad)
{
    const auto file = makeSampleFile ("snare.wav");
    service.restoreSlot (60, file, makeConstant (0.5f, 4410), 44100.0, false);
    service.restoreSlot (40, file, makeConstant (0.5f, 4410), 44100.0, false);

    service.handleNoteOn (1, 60, 1.0f);
    const auto out = render();
    // With the fade on, a note starts from 0, has reached half of its 0.5 level at sample 44,
    // about 1 ms, and is at full level by sample 100.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.0f);
    EXPECT_NEAR (out.getSample (0, 44), 0.25f, 1.0e-6);
    EXPECT_FLOAT_EQ (out.getSample (1, 100), 0.5f);

    service.handleNoteOn (1, 40, 1.0f);
    render();
    const auto pads = take ("midi.pad.triggered");
    ASSERT_EQ (pads.size(), 2u);
    // The pad index is the note minus 48, so 60 gives 12 and 40 gives -8: notes below the page
    // range report negative pads. The duration is in seconds, 4410 / 44100 = 0.1.
    EXPECT_EQ ((int) pads[0].payload["padIndex"], 12);
    EXPECT_DOUBLE_EQ ((double) pads[0].payload["duration"], 0.1);
    EXPECT_EQ (pads[0].payload["filePath"].toString(), file.getFullPathName());
    EXPECT_EQ ((int) pads[1].payload["padIndex"], -8);

    service.handleNoteOn (1, 61, 1.0f);
    render();
    EXPECT_EQ (take ("midi.pad.triggered").size(), 2u) << "an empty slot is silent and reports nothing";
}

TEST_F (MidiMappingServiceTest, ANoteOnWithVelocityZeroStopsGatedVoicesLikeANoteOff)
{
    service.sampleGate = true;
    // One second of audio lasts about 86 blocks, so silence in the next block comes from the stop
    // and not from the buffer's end.
    service.restoreSlot (60, makeSampleFile ("a.wav"), makeConstant (0.5f, 44100), 44100.0, false);

    service.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_GT (render().getMagnitude (0, blockSize), 0.0f);

    service.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0));
    // The block after the stop is silent from its first sample, so no fade-out tail may reach into
    // it.
    EXPECT_EQ (render().getMagnitude (0, blockSize), 0.0f);
    const auto stopped = take ("midi.pad.stopped");
    ASSERT_EQ (stopped.size(), 1u);
    EXPECT_EQ ((int) stopped[0].payload["padIndex"], 12);

    service.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 7, 100));
    EXPECT_EQ (render().getMagnitude (0, blockSize), 0.0f);
}

// A filter value asked for, the value the service keeps for it, and whether a note on the given
// channel then sounds.
struct FilterCase
{
    int requested;
    int stored;
    int channel;
    bool plays;
};

class MidiMappingChannelFilter : public MidiMappingServiceTest, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P (MidiMappingChannelFilter, PassesOnlyTheFilteredChannel)
{
    const auto& c = GetParam();
    service.restoreSlot (60, makeSampleFile ("a.wav"), makeConstant (0.5f, 44100), 44100.0, false);

    service.setChannelFilter (c.requested);
    EXPECT_EQ (service.getChannelFilter(), c.stored);

    service.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (c.channel, 60, (juce::uint8) 100));
    EXPECT_EQ (render().getMagnitude (0, blockSize) > 0.0f, c.plays);
}

// Requests are clamped to 0 to 16, so -3 is kept as 0 and 20 as 16. A filter of 0 lets other
// channels through as well, here 9 and 1, while 5 passes channel 5 and refuses 4.
INSTANTIATE_TEST_SUITE_P (Filters, MidiMappingChannelFilter,
                          ::testing::Values (FilterCase { -3, 0, 9, true }, FilterCase { 20, 16, 16, true },
                                             FilterCase { 5, 5, 4, false }, FilterCase { 5, 5, 5, true },
                                             FilterCase { 0, 0, 1, true }));

TEST_F (MidiMappingServiceTest, AfterShutdownDeviceMidiIsIgnoredAndEventsAreDropped)
{
    service.restoreSlot (60, makeSampleFile ("a.wav"), makeConstant (0.5f, 44100), 44100.0, false);
    // This note is accepted before shutdown, so its event is still waiting when the service
    // closes. It must not come out of the later delivery.
    service.handleNoteOn (1, 60, 1.0f);
    service.shutdown();

    render();
    EXPECT_TRUE (take ("midi.pad.triggered").empty());

    service.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    service.stopAllVoices();
    EXPECT_EQ (render().getMagnitude (0, blockSize), 0.0f);
}

TEST_F (MidiMappingServiceTest, DirectPlaybackUsesAVoiceWithoutANoteOrAnEvent)
{
    service.playBufferDirect (makeConstant (0.25f, 1000), 44100.0, 0.5f, true);
    const auto out = render();
    // The level is 0.25 * 0.5 = 0.125 from the very first sample, whereas a voice started by a
    // note begins at 0.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.125f);
    // A note of -1 marks a voice that belongs to no pad.
    EXPECT_EQ (service.getVoiceEngine().getVoice (0).note, -1);
    EXPECT_TRUE (take ("midi.pad.triggered").empty());

    service.stopAllVoices();
    EXPECT_EQ (render().getMagnitude (0, blockSize), 0.0f);
}

// MIDI learn ----------------------------------------------------------------------------------------------

TEST_F (MidiMappingServiceTest, AFileLearnLocksTheFirstNoteWithoutPlayingIt)
{
    const auto file = makeSampleFile ("clap.wav");
    // Note 64 already holds an audible sample. The silent block below therefore shows that
    // learning took the note, and the lock afterwards has to replace this file.
    service.restoreSlot (64, makeSampleFile ("other.wav"), makeConstant (0.5f, 44100), 44100.0, false);
    service.beginMidiLearnForFile (file);
    ASSERT_EQ (take ("midi.learn.waiting").size(), 1u);
    // The waiting event carries the bare file name, while the locked event further down carries
    // the full path.
    EXPECT_EQ (take ("midi.learn.waiting")[0].payload.toString(), "clap.wav");

    service.handleNoteOn (1, 64, 1.0f);
    EXPECT_EQ (render().getMagnitude (0, blockSize), 0.0f) << "a learnt note makes no sound";

    // Through the service's own timer, as in the program.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! service.isLearning(); }));
    const auto locked = take ("midi.learn.locked");
    ASSERT_EQ (locked.size(), 1u);
    EXPECT_EQ ((int) locked[0].payload["noteNumber"], 64);
    EXPECT_EQ (locked[0].payload["noteName"].toString(), "E3");
    EXPECT_EQ (locked[0].payload["file"].toString(), file.getFullPathName());
    EXPECT_EQ (service.getLockedNoteForFile (file), 64);
}

TEST_F (MidiMappingServiceTest, AFileLearnWhoseFileWentEndsWithoutAnEvent)
{
    const auto file = makeSampleFile ("gone.wav");
    service.beginMidiLearnForFile (file);
    file.deleteFile();
    service.handleNoteOn (1, 64, 1.0f);
    // Called for its delivery and not for its result: handling the waiting note is what ends the
    // learn, and here the test does not wait for the timer.
    take ("midi.learn.locked");

    EXPECT_FALSE (service.isLearning());
    EXPECT_TRUE (take ("midi.learn.locked").empty());
    EXPECT_EQ (service.getLockedNoteForFile (file), -1);
}

TEST_F (MidiMappingServiceTest, TwoNotesWhileLearningForSModeAssignOnlyTheFirst)
{
    service.beginMidiLearnForSMode();
    EXPECT_EQ (take ("smode.midi.learn.waiting").size(), 1u);

    // Both notes arrive before anything is delivered, so the service has to keep the first one
    // itself and not let 65 overwrite 62.
    service.handleNoteOn (1, 62, 1.0f);
    service.handleNoteOn (1, 65, 1.0f);
    const auto assigned = take ("smode.midi.learn.assigned");
    ASSERT_EQ (assigned.size(), 1u);
    EXPECT_EQ ((int) assigned[0].payload["noteNumber"], 62);
    EXPECT_EQ (assigned[0].payload["noteName"].toString(), "D3");
    EXPECT_FALSE (service.isLearning());
}

// Computer keyboard -----------------------------------------------------------------------------------------

TEST_F (MidiMappingServiceTest, AHeldKeySendsOneNoteOnAndItsReleaseOneNoteOff)
{
    service.sampleGate = true;
    service.restoreSlot (48, makeSampleFile ("a.wav"), makeConstant (0.5f, 44100), 44100.0, false);
    bool zDown = true;
    // Replaces the real keyboard state. The lambda refers to zDown, so changing the variable later
    // releases the key.
    service.isKeyDown = [&] (int keyCode) { return keyCode == 'Z' && zDown; };

    EXPECT_TRUE (service.handleComputerKeyDown (juce::KeyPress ('z')));
    // The repeat is still consumed, so the key goes no further, but it starts no second note.
    // Upper and lower case count as the same key.
    EXPECT_TRUE (service.handleComputerKeyDown (juce::KeyPress ('Z'))); // auto-repeat
    const auto out = render();
    // Sample 200 lies past the fade-in, so it shows the plain product 0.5 * 0.8 = 0.4.
    EXPECT_FLOAT_EQ (out.getSample (0, 200), 0.4f) << "velocity 0.8";
    EXPECT_EQ (take ("midi.pad.triggered").size(), 1u);

    EXPECT_FALSE (service.pollComputerKeyUps()) << "still held";
    zDown = false;
    // Polling returns true when it has released something, so the second call, with nothing held,
    // returns false.
    EXPECT_TRUE (service.pollComputerKeyUps());
    EXPECT_FALSE (service.pollComputerKeyUps());
    render();
    EXPECT_EQ (take ("midi.pad.stopped").size(), 1u);
}

TEST_F (MidiMappingServiceTest, WithTheKeyboardSwitchedOffKeysAreNotConsumedAndHeldNotesStay)
{
    // Q reads as up from the start, so a poll would release it at once. That the poll below
    // returns false is therefore due to the switch alone.
    service.isKeyDown = [] (int) { return false; };
    EXPECT_TRUE (service.handleComputerKeyDown (juce::KeyPress ('q')));

    service.computerKeyboardEnabled = false;
    EXPECT_FALSE (service.handleComputerKeyDown (juce::KeyPress ('w')));
    EXPECT_FALSE (service.pollComputerKeyUps());

    service.computerKeyboardEnabled = true;
    EXPECT_TRUE (service.pollComputerKeyUps()) << "the note of Q is released once the keyboard is back";
}

// A page that is left no longer hears key-ups: it lets go of every held key, keys still down included.
TEST_F (MidiMappingServiceTest, LettingGoOfTheHeldKeysReleasesEachOnceAlsoWithTheKeyboardSwitchedOff)
{
    service.sampleGate = true;
    service.restoreSlot (48, makeSampleFile ("a.wav"), makeConstant (0.5f, 44100), 44100.0, false);
    service.restoreSlot (60, makeSampleFile ("b.wav"), makeConstant (0.25f, 44100), 44100.0, false);
    // Polling would release nothing while both keys read as down, so the two stop events must come
    // from releaseComputerKeys(), which does not go by the key state.
    service.isKeyDown = [] (int keyCode) { return keyCode == 'Z' || keyCode == 'Q'; }; // both stay down
    EXPECT_TRUE (service.handleComputerKeyDown (juce::KeyPress ('z')));
    EXPECT_TRUE (service.handleComputerKeyDown (juce::KeyPress ('q')));
    render();
    EXPECT_EQ (take ("midi.pad.triggered").size(), 2u);

    service.computerKeyboardEnabled = false;
    service.releaseComputerKeys();
    // The first call has emptied the list of held keys, so this one adds no further stop events:
    // the count stays at 2.
    service.releaseComputerKeys();
    render();
    EXPECT_EQ (take ("midi.pad.stopped").size(), 2u);
    const auto after = render();
    EXPECT_EQ (after.getMagnitude (0, after.getNumSamples()), 0.0f);

    service.computerKeyboardEnabled = true;
    EXPECT_FALSE (service.pollComputerKeyUps()) << "nothing is held any more";
    // Z is still down, but the service no longer counts it as held, so the press starts a note
    // again and the total rises from 2 to 3.
    EXPECT_TRUE (service.handleComputerKeyDown (juce::KeyPress ('z')));
    render();
    EXPECT_EQ (take ("midi.pad.triggered").size(), 3u) << "a new press, not an auto-repeat";
}

TEST (MidiMappingServiceKeys, MapsTwoRowsOfKeysToNotes48To71)
{
    // The lower row starts at Z = 48 and the upper one at Q = 60, with the keys above each row as
    // the black notes: S is 49 and 2 is 61. The 1 and A keys stand where there is no black note
    // and give -1.
    const std::vector<std::pair<int, int>> cases { { 'Z', 48 }, { 's', 49 }, { 'M', 59 }, { 'Q', 60 }, { '2', 61 },
                                                   { '5', 66 }, { 'U', 71 }, { '1', -1 }, { 'A', -1 },
                                                   { juce::KeyPress::upKey, -1 }, { juce::KeyPress::F1Key, -1 } };
    for (const auto& [key, note] : cases)
        EXPECT_EQ (MidiMappingService::noteForKeyCode (juce::KeyPress (key)), note) << key;
}

// S-Mode ---------------------------------------------------------------------------------------------------

TEST_F (MidiMappingServiceTest, TheTransportStartsAtTheDocumentsSamplePosition)
{
    service.startTransport (1.0);
    EXPECT_FALSE (service.transportPlaying.load()) << "no document";
    EXPECT_EQ (service.getTransportPositionSeconds(), 0.0);

    test::SModeTestModel model (48000.0);
    model.addStem (makeConstant (0.1f, 480000));
    service.setSModeModel (&model);
    service.startTransport (1.5);
    EXPECT_TRUE (service.transportPlaying.load());
    // The position counts samples at the document's rate: 1.5 * 48000 = 72000. At the output rate
    // of 44100 it would be 66150.
    EXPECT_DOUBLE_EQ (service.getVoiceEngine().getTransportPosition(), 72000.0);
    EXPECT_DOUBLE_EQ (service.getTransportPositionSeconds(), 1.5);

    EXPECT_GT (render().getMagnitude (0, blockSize), 0.0f);
    // Detaching also stops the transport and silences the stem at once. It has to happen before
    // the model, a local, is destroyed.
    service.setSModeModel (nullptr);
    EXPECT_FALSE (service.transportPlaying.load());
    EXPECT_EQ (render().getMagnitude (0, blockSize), 0.0f);
}

TEST_F (MidiMappingServiceTest, SegmentNotesFollowEditsOfTheAttachedDocument)
{
    test::SModeTestModel model (44100.0);
    const auto stem = model.addStem (makeConstant (0.2f, 44100));
    model.addSegment (stem, 0, 4410, 60);
    service.restoreSlot (61, makeSampleFile ("a.wav"), makeConstant (0.5f, 44100), 44100.0, false);
    service.setSModeModel (&model);

    // The service is not called about this edit. The model just raises its revision, and the next
    // note must already follow the new segment.
    model.addSegment (stem, 10000, 20000, 61); // an edit after attaching: note 61 now plays a segment
    service.handleNoteOn (1, 61, 1.0f);
    // Note 61 also has a pad at 0.5. A level of exactly 0.2 shows that the segment takes the note
    // over instead of sounding together with the pad.
    EXPECT_FLOAT_EQ (render().getSample (0, 200), 0.2f);

    const auto triggered = take ("smode.segment.triggered");
    ASSERT_EQ (triggered.size(), 1u);
    EXPECT_EQ ((int) triggered[0].payload["segmentIndex"], 1);
    EXPECT_EQ ((int) triggered[0].payload["noteNumber"], 61);
    EXPECT_TRUE (take ("midi.pad.triggered").empty());
    service.setSModeModel (nullptr);
}

// Threads ----------------------------------------------------------------------------------------------------

TEST_F (MidiMappingServiceTest, SlotsChangeSafelyWhileAMidiThreadPlaysAndAnAudioThreadRenders)
{
    service.sampleGate = true;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    // Stands in for the audio device and renders 128 samples at a time, fewer than the 512 the
    // service was prepared for.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> out (2, 128);
        while (! stop.load())
        {
            out.clear();
            service.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 128));
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    std::thread midiInput ([&]
    {
        // Steps through notes 60 to 63, the same four that the loop below replaces, so that notes
        // and slot changes meet.
        for (int i = 0; i < 1000 && ! stop.load(); ++i)
        {
            const auto note = 60 + i % 4;
            service.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100));
            service.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, note));
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    });

    // The message thread keeps replacing the slots that are being played.
    const auto file = makeSampleFile ("a.wav");
    for (int round = 0; round < 100; ++round)
    {
        // A voice may still be playing the buffer that is replaced here, so that audio has to stay
        // alive until the voice is done with it.
        service.restoreSlot (60 + round % 4, file, makeConstant (0.1f * (float) (round % 5), 2000), 44100.0, false);
        // Rounds 0, 20, 40, 60 and 80 empty note 61, and the round after each, such as 21 with 21
        // % 4 = 1, fills it again.
        if (round % 20 == 0)
            service.unlockNote (61);
        // The bus callbacks append to published without a lock, so delivery is left to this thread
        // and not done by the other two.
        service.deliverPendingEvents();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Set before the joins, because the audio loop has no other end. Both threads use locals by
    // reference and must have finished before these go out of scope.
    stop = true;
    audio.join();
    midiInput.join();
    // With both threads ended no new events can arrive, so this collects what is left.
    service.deliverPendingEvents();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_FALSE (take ("midi.pad.triggered").empty());
}

} // namespace tx5
