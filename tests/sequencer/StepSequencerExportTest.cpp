/*
 * Checks the MIDI file and the WAV render that a sequencer makes from its grid. Edits rewrite the
 * MIDI file at once, so the tests edit a cell and then read the file at the last path. A row's
 * note comes from its sample when a mapping is available and otherwise from its name. The WAV
 * render runs in the background, so those tests pump messages until the drag area is ready.
 */
#include "sequencer/StepSequencerComponent.h"

#include "core/EventBus.h"
#include "core/ServiceRegistry.h"
#include "core/midi/MidiMappingService.h"
#include "core/platform/UserFolders.h"
#include "sequencer/SequencerTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

// The folder the exports are written to; the tests count its files.
juce::File midiFolder()
{
    return getPrivateTempFolder().getChildFile ("Tobrix5").getChildFile ("midi");
}

using test::noteOnNumbers;

class StepSequencerExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Files left from an earlier test would spoil the file counts.
        midiFolder().deleteRecursively();
        folder = test::makeTempFolder();
    }

    juce::File writeSample (const juce::String& name)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (test::writeAudioFile (file, test::makeClicks ({ 0.0 }, 44100.0, 0.05, 1, 0.5f), 44100.0));
        return file;
    }

    juce::File folder;
    StepSequencerComponent sequencer { nullptr }; // no "midi.mapping": every row takes its name's note
};

TEST_F (StepSequencerExportTest, EveryCellEditRewritesTheOneMidiFile)
{
    int syncs = 0;
    sequencer.onSyncToAudioEngine = [&syncs] { ++syncs; };

    sequencer.setStep (0, 0, true, true);
    const auto first = sequencer.getLastMidiPath();
    ASSERT_TRUE (juce::File (first).existsAsFile());
    EXPECT_TRUE (juce::File (first).isAChildOf (midiFolder()));
    EXPECT_TRUE (juce::File (first).getFileName().startsWith ("tx5_pattern_"));
    EXPECT_EQ (sequencer.getMidiDragArea().getMidiFilePath(), first);

    // The export replaces the earlier file, so the folder still holds one; 36 is the Kick note and
    // 38 the Snare note.
    sequencer.setStep (1, 4, true, false);
    EXPECT_EQ (midiFolder().getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_EQ (noteOnNumbers (sequencer.getLastMidiPath()), (std::vector<int> { 36, 38 }));
    EXPECT_EQ (syncs, 2);

    // With the last hit gone there is nothing to export: the path is emptied, the drag area lets
    // go of the file and the file is deleted.
    sequencer.setStep (0, 0, false, false);
    sequencer.setStep (1, 4, false, false);
    EXPECT_TRUE (sequencer.getLastMidiPath().isEmpty());
    EXPECT_FALSE (sequencer.getMidiDragArea().hasFile());
    EXPECT_EQ (midiFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (StepSequencerExportTest, ShapeChangesRewriteTheFileWithoutSyncing)
{
    int syncs = 0;
    // Set before the callback is connected, so syncs counts the shape changes alone.
    sequencer.setStep (0, 0, true, false);
    sequencer.onSyncToAudioEngine = [&syncs] { ++syncs; };
    const auto before = sequencer.getLastMidiPath();

    // The rewritten file gets a new name, so a path read earlier is out of date after a change.
    sequencer.setBars (2);
    EXPECT_NE (sequencer.getLastMidiPath(), before);
    sequencer.setSteps (64);
    TrackRowSpec spec;
    spec.name = "Ride";
    spec.steps = { 1 };
    sequencer.addTrackRow (spec);
    // The Kick hit on step 0 survives both changes, and the new row adds the Ride note 51.
    EXPECT_EQ (noteOnNumbers (sequencer.getLastMidiPath()), (std::vector<int> { 36, 51 }));
    EXPECT_EQ (syncs, 0);
    EXPECT_EQ (sequencer.getBarsBox().getSelectedId(), 2);
    EXPECT_EQ (sequencer.getGridBox().getSelectedId(), 16); // 32 per bar is not offered: the box keeps its item
}

TEST_F (StepSequencerExportTest, RowSamplesOnMappedNotesOverrideTheNames)
{
    // Installs itself as the mapping before the first edit, since that edit already exports.
    test::FakeMidiNotes notes;
    const auto kick = writeSample ("kick.wav");
    const auto snare = writeSample ("snare.wav");
    // The kick has a fixed note. The snare is unknown, so it is registered and gets the first free
    // note, 68.
    notes.notes[kick.getFullPathName()] = 60;
    sequencer.assignSampleToRow (0, kick);
    sequencer.assignSampleToRow (1, snare);
    sequencer.assignSampleToRow (2, folder.getChildFile ("gone.wav"));

    // One hit per step, so the order of the notes in the file is the order of the rows.
    sequencer.setStep (0, 0, true, false);
    sequencer.setStep (1, 1, true, false);
    sequencer.setStep (2, 2, true, false);
    // Row 2 is named after its missing file now and takes the name note.
    EXPECT_EQ (noteOnNumbers (sequencer.getLastMidiPath()), (std::vector<int> { 60, 68, 36 }));
    EXPECT_TRUE (notes.registered.contains (snare.getFullPathName()));
    EXPECT_FALSE (notes.registered.contains (folder.getChildFile ("gone.wav").getFullPathName()));
}

TEST_F (StepSequencerExportTest, WithoutResolvedRowsEveryRowTakesItsNameNote)
{
    test::FakeMidiNotes notes;
    // Registration now answers -1, so even the row with an existing sample finds no note.
    notes.full = true;
    sequencer.assignSampleToRow (0, writeSample ("kick.wav"));
    test::LogCapture log;
    sequencer.setStep (0, 0, true, false);
    sequencer.setStep (3, 0, true, false);
    EXPECT_EQ (noteOnNumbers (sequencer.getLastMidiPath()), (std::vector<int> { 36, 39 }));
    // Two edits mean more than one export, so the line is expected at least once rather than
    // exactly once.
    EXPECT_GE (log.count ("[StepSequencer] midiMap override rows resolved: 0/4"), 1);
    EXPECT_GE (log.count ("[StepSequencer] No midiMap overrides - using GM fallback"), 1);
}

TEST_F (StepSequencerExportTest, RegisteringARowSampleNeedsAnExistingFile)
{
    test::FakeMidiNotes notes;
    sequencer.registerRowSampleForMidi (folder.getChildFile ("missing.wav"));
    EXPECT_TRUE (notes.registered.isEmpty());
    const auto kick = writeSample ("kick.wav");
    sequencer.registerRowSampleForMidi (kick);
    // Compares the whole list, so a second registration of the same file would fail too.
    EXPECT_EQ (notes.registered, juce::StringArray (kick.getFullPathName()));
}

TEST_F (StepSequencerExportTest, ACellEditDropsTheReadyWavFile)
{
    sequencer.assignSampleToRow (0, writeSample ("kick.wav"));
    sequencer.setStep (0, 0, true, false);
    ASSERT_TRUE (sequencer.canRenderPattern());

    auto& wave = sequencer.getWaveDragArea();
    wave.startRender();
    // Rendering ends on a later message, so the state has to be awaited.
    ASSERT_TRUE (test::pumpUntil ([&wave] { return wave.getState() == WaveDragArea::State::Ready; }));

    // The prepared file no longer matches the grid, so the area returns to Idle and forgets its
    // path.
    sequencer.setStep (0, 4, true, false);
    EXPECT_EQ (wave.getState(), WaveDragArea::State::Idle);
    EXPECT_TRUE (wave.getPreparedFilePath().isEmpty());
}

TEST_F (StepSequencerExportTest, TheRenderReadsTheGridAsItWasWhenItStarted)
{
    sequencer.assignSampleToRow (0, writeSample ("kick.wav"));
    sequencer.setStep (0, 0, true, false);
    sequencer.setTempo (120.0);

    auto& wave = sequencer.getWaveDragArea();
    wave.startRender();
    sequencer.setBars (4); // an edit while rendering must not reach the render
    sequencer.setTempo (60.0);
    ASSERT_TRUE (test::pumpUntil ([&wave] { return wave.getState() == WaveDragArea::State::Ready; }));

    juce::AudioBuffer<float> rendered;
    double rate = 0.0;
    ASSERT_TRUE (test::readAudioFile (wave.getPreparedFilePath(), rendered, rate));
    // At 44100 Hz this is 2.5 s: one bar at 120 BPM takes 2 s, 88200 samples, and 22050 more
    // follow. Four bars at 60 BPM would take 16 s, so neither edit got into the render.
    EXPECT_EQ (rendered.getNumSamples(), 110250);
    EXPECT_EQ (rendered.getNumChannels(), 2);
}

} // namespace
} // namespace tx5

namespace tx5
{
namespace
{

TEST_F (StepSequencerExportTest, TheRunningMappingServiceGivesRowSamplesTheirNotes)
{
    // The order of these three matters: the service is given the bus and the sequencer is given
    // the registry, so both must outlive their users.
    EventBus bus;
    ServiceRegistry registry;
    registry.registerService ("midi.mapping", std::make_unique<MidiMappingService> (&bus));
    StepSequencerComponent mapped { &registry };

    const auto kick = writeSample ("kick.wav");
    mapped.assignSampleToRow (0, kick);
    mapped.setStep (0, 0, true, false);
    mapped.setStep (1, 0, true, false);
    // Row 0 takes the note of its sample, 68. Row 1 has no sample and keeps the Snare note of its
    // name.
    EXPECT_EQ (noteOnNumbers (mapped.getLastMidiPath()), (std::vector<int> { 68, 38 }));
    EXPECT_EQ (registry.getAs<MidiMappingService> ("midi.mapping")->getNoteForFile (kick), 68);

    // The same rows on a sequencer without the service.
    sequencer.assignSampleToRow (0, kick);
    sequencer.setStep (0, 0, true, false);
    sequencer.setStep (1, 0, true, false);
    sequencer.setStep (1, 4, true, false);
    // The Kick row has a sample here too, but without a mapping it falls back to 36.
    EXPECT_EQ (noteOnNumbers (sequencer.getLastMidiPath()), (std::vector<int> { 36, 38, 38 }));
    // Done while the bus that the service was given still exists.
    registry.shutdownAll();
}

} // namespace
} // namespace tx5
