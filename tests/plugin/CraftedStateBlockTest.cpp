#include "plugin/TX5AudioProcessor.h"

#include "core/DetachedJobs.h"
#include "core/midi/MidiMappingService.h"
#include "core/root/RootComponent.h"
#include "pages/smode/LaneSlot.h"
#include "pages/smode/SModePage.h"
#include "pages/smode/SequencerLaneComponent.h"
#include "plugin/TX5AudioProcessorEditor.h"
#include "PluginEditorTestSupport.h"
#include "separation/SModeService.h"
#include "support/AudioFixtures.h"
#include "support/MemoryLimit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace tx5
{
namespace
{

constexpr double stemRate = 11025.0;
constexpr double slotRate = 22050.0;
constexpr int slotNote = 60;
constexpr int slotSamples = 5512; // a quarter second at slotRate
constexpr int segmentSamples = 5000;

/** A session's files: four stems a state block names, and a sample a MIDI slot names. */
struct SessionFiles
{
    juce::File folder;
    juce::Array<juce::File> stems;
    juce::File slotSample;
    juce::MemoryBlock block; // a processor's own block with the session and nothing else
};

const SessionFiles& sessionFiles()
{
    static const SessionFiles files = []
    {
        SessionFiles f;
        f.folder = test::makeTempFolder ("craftedState");
        for (const char* name : { "Vocals", "Bass", "Drums", "Other" })
        {
            f.stems.add (f.folder.getChildFile (juce::String ("song_") + name + ".wav"));
            EXPECT_TRUE (test::writeAudioFile (f.stems.getLast(), test::makeSine (110.0 * f.stems.size(), stemRate, 2.0, 2, 0.5f), stemRate));
        }
        f.slotSample = f.folder.getChildFile ("slot.wav");
        EXPECT_TRUE (test::writeAudioFile (f.slotSample, test::makeSine (440.0, slotRate, (double) slotSamples / slotRate, 1, 0.5f), slotRate));

        TX5AudioProcessor saver;
        auto* smode = saver.getRegistry()->getAs<SModeService> ("smode");
        smode->sourceFile = f.folder.getChildFile ("song.wav");
        smode->loadStemAudio (f.stems);
        saver.getStateInformation (f.block);
        return f;
    }();
    return files;
}

/** A lane as the page writes it: four bars, one slot per stem over four cells each. */
juce::var plainLane()
{
    SequencerLaneState lane;
    for (int s = 0; s < 4; ++s)
    {
        LaneSlot slot;
        slot.empty = false;
        slot.stemIndex = s;
        slot.segmentIndex = s;
        slot.gridCell = 4 * s;
        slot.cellSpan = 4;
        lane.slots.push_back (slot);
    }
    return lane.toVar();
}

/** What a row changes: the lane record (its first slot at hand), the state tree, the lane's text as stored (the
    record's JSON when left empty) and a binding child in JUCE's binary tree form that takes the place of the
    tree's child of that type (for sizes the tree itself would be slow to build). */
struct Craft
{
    juce::DynamicObject& lane;
    juce::DynamicObject& slot;
    juce::ValueTree& root;
    juce::String laneText;
    juce::MemoryBlock rawChild;
};

/** A "ui" child with its own properties and `extra` more, in the binary tree form. */
juce::MemoryBlock uiWithExtraProperties (int extra)
{
    juce::MemoryOutputStream out;
    out.writeString ("ui");
    out.writeCompressedInt (extra + 3);
    out.writeString ("version");
    juce::var (1).writeToStream (out);
    out.writeString ("currentPage");
    juce::var (0).writeToStream (out);
    out.writeString ("loadedFolder");
    juce::var (juce::String()).writeToStream (out);
    for (int i = 0; i < extra; ++i)
    {
        out.writeString ("x" + juce::String (i));
        juce::var (i).writeToStream (out);
    }
    out.writeCompressedInt (0);
    return out.getMemoryBlock();
}

/** The root written as ValueTree::writeToStream does, with the raw child in place of its child of that type. */
void writeRoot (const juce::ValueTree& root, const juce::MemoryBlock& rawChild, juce::OutputStream& out)
{
    if (rawChild.isEmpty())
    {
        root.writeToStream (out);
        return;
    }
    const auto rawType = juce::String::fromUTF8 (static_cast<const char*> (rawChild.getData()));
    out.writeString (root.getType().toString());
    out.writeCompressedInt (root.getNumProperties());
    for (int i = 0; i < root.getNumProperties(); ++i)
    {
        out.writeString (root.getPropertyName (i).toString());
        root.getProperty (root.getPropertyName (i)).writeToStream (out);
    }
    const auto kept = root.getNumChildren() - (root.getChildWithName (rawType).isValid() ? 1 : 0);
    out.writeCompressedInt (kept + 1);
    for (const auto& child : root)
        if (! child.hasType (rawType))
            child.writeToStream (out);
    out.write (rawChild.getData(), rawChild.getSize());
}

/** A lane of `count` minimal non-empty slots, as JSON text. */
juce::String laneOfSlots (int count)
{
    juce::MemoryOutputStream text;
    text << "{\"numBars\":4,\"slotsPerBar\":1,\"slots\":[";
    for (int i = 0; i < count; ++i)
        text << (i > 0 ? "," : "") << "{\"empty\":false,\"velocity\":1.0}";
    text << "]}";
    return text.toString();
}

/** A "stepSequencer" child of `count` rows, each naming the session's sample for one of four rows. */
juce::ValueTree sequencerRows (int count)
{
    juce::ValueTree sequencer ("stepSequencer", { { "version", 1 }, { "rows", 4 } });
    const juce::var file (sessionFiles().slotSample.getFullPathName());
    for (int i = 0; i < count; ++i)
        sequencer.appendChild (juce::ValueTree ("row", { { "index", i % 4 }, { "file", file } }), nullptr);
    return sequencer;
}

/** A MIDI slot of the session's sample at the stored rate. */
void addMidiSlot (juce::ValueTree& root, double storedRate)
{
    auto midi = root.getOrCreateChildWithName ("midi", nullptr);
    midi.setProperty ("version", 1, nullptr);
    midi.appendChild (juce::ValueTree ("slot", { { "note", slotNote },
                                                 { "file", sessionFiles().slotSample.getFullPathName() },
                                                 { "sampleRate", storedRate },
                                                 { "locked", false } }),
                      nullptr);
}

/** The session's block with one lane record, changed by the row's craft. */
juce::MemoryBlock craftBlock (void (*craft) (Craft&))
{
    const auto& base = sessionFiles().block;
    constexpr int header = 6; // "TXAS" and the format version
    auto root = juce::ValueTree::readFromData (static_cast<const char*> (base.getData()) + header, base.getSize() - header);
    auto lane = plainLane();
    auto* slot = lane["slots"].getArray()->getReference (0).getDynamicObject();
    Craft c { *lane.getDynamicObject(), *slot, root, {}, {} };
    craft (c);

    juce::ValueTree page ("smodePage", { { "version", 1 }, { "laneCount", 1 } });
    const auto text = c.laneText.isNotEmpty() ? c.laneText : juce::JSON::toString (lane, true);
    page.appendChild (juce::ValueTree ("lane", { { "index", 0 }, { "state", text } }), nullptr);
    root.appendChild (page, nullptr);

    juce::MemoryOutputStream out;
    out.write (base.getData(), header);
    writeRoot (root, c.rawChild, out);
    return out.getMemoryBlock();
}

/** What the user does once the session is back. */
enum class Next
{
    paint,     // the page shown and painted, nothing played
    playLane,  // the lane's own play
    playAll,   // Play All
    shuffle,   // the lane's SHUFFLE, then its play
    audition,  // the first slot's tile auditioned (a double click)
    playNote,  // the host plays the MIDI slot's note
    saveAgain  // the host saves the project again
};

/** One host block of silence in, with the notes given: its peak. */
float renderPeak (TX5AudioProcessor& processor, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    processor.processBlock (out, midi);
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (! std::isfinite (out.getSample (ch, i)))
                return std::numeric_limits<float>::quiet_NaN(); // getMagnitude would pass a NaN over
    return out.getMagnitude (0, out.getNumSamples());
}

/** Blocks rendered while the message loop runs, until one sounds, finite (a watchdog of about twenty seconds);
    false at a block that is not finite. */
bool soundsSoon (TX5AudioProcessor& processor)
{
    for (int block = 0; block < 2000; ++block)
    {
        const auto peak = renderPeak (processor);
        if (! std::isfinite (peak))
            return false;
        if (peak > 0.01f)
            return true;
        test::pumpMessages (10);
    }
    return false;
}

/** The host blocks the note's voice sounds for, up to a limit. */
int blocksSounding (TX5AudioProcessor& processor, int limit)
{
    juce::MidiBuffer note;
    note.addEvent (juce::MidiMessage::noteOn (1, slotNote, 1.0f), 0);
    int sounding = renderPeak (processor, note) > 0.01f ? 1 : 0;
    for (int block = 1; block < limit; ++block)
        if (renderPeak (processor) > 0.01f)
            ++sounding;
    return sounding;
}

struct Outcome
{
    const SequencerLaneState& lane;
    TX5AudioProcessor& processor;
    bool sounded;
    int noteBlocks;
};

struct CraftedState
{
    const char* name;
    void (*craft) (Craft&);
    Next next;
    void (*check) (const Outcome&);
};

constexpr int blocksOfTheFilesRate = (int) ((double) slotSamples * 44100.0 / slotRate / 512.0) + 1;

void soundsWithFourBars (const Outcome& o)
{
    EXPECT_EQ (o.lane.numBars, 4);
    EXPECT_TRUE (o.sounded);
}

void velocityOne (const Outcome& o)
{
    EXPECT_EQ (o.lane.slots.front().velocity, 1.0f);
    EXPECT_TRUE (o.sounded) << "finite and sounding";
}

/** The slot plays at the file's own rate: its quarter second, at the device's rate. */
void noteAtTheFilesRate (const Outcome& o)
{
    const auto slots = o.processor.getMidiMapping()->getOccupiedSlotsMeta();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ (slots.front().sampleRate, slotRate);
    EXPECT_NEAR (o.noteBlocks, blocksOfTheFilesRate, 1);
}

std::vector<CraftedState> craftedStates()
{
    return {
        // Lanes. A million bars painted every bar line on every playhead tick (seconds a paint).
        { "bars_1e6_painted", [] (Craft& c) { c.lane.setProperty ("numBars", 1000000); }, Next::paint,
          [] (const Outcome& o) { EXPECT_EQ (o.lane.numBars, 4); } },
        // 44,000 bars made Play All's mix about 2^31 frames a channel.
        { "bars_44000_play_all", [] (Craft& c) { c.lane.setProperty ("numBars", 44000); }, Next::playAll, soundsWithFourBars },
        { "bars_negative_played", [] (Craft& c) { c.lane.setProperty ("numBars", -3); }, Next::playLane, soundsWithFourBars },
        { "bars_past_2e9_played", [] (Craft& c) { c.lane.setProperty ("numBars", 3.0e10); }, Next::playLane, soundsWithFourBars },
        // Bars x slots a bar overflowed an int in SHUFFLE.
        { "subdivision_1e9_shuffled", [] (Craft& c) { c.lane.setProperty ("slotsPerBar", 1000000000); }, Next::shuffle,
          [] (const Outcome& o)
          {
              EXPECT_EQ (o.lane.slotsPerBar, 1);
              EXPECT_EQ (o.lane.slots.size(), 4u);
              EXPECT_TRUE (o.sounded);
          } },
        { "pattern_type_99_shuffled", [] (Craft& c) { c.lane.setProperty ("patternType", 99); }, Next::shuffle,
          [] (const Outcome& o)
          {
              EXPECT_EQ (o.lane.patternType, 4);
              EXPECT_TRUE (o.sounded);
          } },
        // A span of 100,000 cells rendered a slot of 4 GB.
        { "span_100000_played", [] (Craft& c) { c.slot.setProperty ("cellSpan", 100000); }, Next::playLane,
          [] (const Outcome& o)
          {
              EXPECT_EQ (o.lane.slots.front().cellSpan, 1);
              EXPECT_TRUE (o.sounded);
          } },
        { "span_2e31_play_all", [] (Craft& c) { c.slot.setProperty ("cellSpan", 2147483647); }, Next::playAll,
          [] (const Outcome& o) { EXPECT_EQ (o.lane.slots.front().cellSpan, 1); EXPECT_TRUE (o.sounded); } },
        // The lane's only slot far past any lane's end.
        { "cell_2e9_played", [] (Craft& c)
          {
              c.lane.setProperty ("slots", juce::Array<juce::var> { juce::var (&c.slot) });
              c.slot.setProperty ("gridCell", 2000000000);
          },
          Next::playLane,
          [] (const Outcome& o)
          {
              ASSERT_EQ (o.lane.slots.size(), 1u);
              EXPECT_EQ (o.lane.slots.front().gridCell, 0);
              EXPECT_TRUE (o.sounded);
          } },
        { "cell_negative_play_all", [] (Craft& c) { c.slot.setProperty ("gridCell", -7); }, Next::playAll,
          [] (const Outcome& o) { EXPECT_EQ (o.lane.slots.front().gridCell, 0); EXPECT_TRUE (o.sounded); } },
        // A pitch 100 semitones down over the longest span rendered a buffer of 3.6 GB; it renders two octaves down.
        { "pitch_minus_100_longest_span_played", [] (Craft& c)
          {
              c.lane.setProperty ("numBars", 16);
              c.slot.setProperty ("cellSpan", SequencerLaneState::maxCells);
              c.slot.setProperty ("pitch", -100.0);
          },
          Next::playLane,
          [] (const Outcome& o)
          {
              EXPECT_EQ (o.lane.slots.front().pitch, -100.0f) << "the stored pitch stays";
              EXPECT_EQ (o.lane.slots.front().cellSpan, SequencerLaneState::maxCells);
              EXPECT_TRUE (o.sounded);
          } },
        // A speed of 1e-5 auditioned a tile as a buffer of 4 GB; a stretch never takes it past the longest lane.
        { "speed_1e_minus_5_auditioned", [] (Craft& c) { c.slot.setProperty ("speed", 1.0e-5); }, Next::audition,
          [] (const Outcome& o)
          {
              EXPECT_EQ (o.lane.slots.front().stretch, 1.0e-5f) << "the stored speed stays";
              EXPECT_TRUE (o.sounded);
          } },
        // Inside what a lane can be, a record restores as stored: five bars, three a bar, a slot past a shrunk
        // lane's end and one over the longest lane.
        { "inside_the_bounds_as_stored", [] (Craft& c)
          {
              c.lane.setProperty ("numBars", 5);
              c.lane.setProperty ("slotsPerBar", 3);
              c.slot.setProperty ("gridCell", SequencerLaneState::maxCells - 1);
              c.slot.setProperty ("cellSpan", SequencerLaneState::maxCells);
          },
          Next::playAll,
          [] (const Outcome& o)
          {
              EXPECT_EQ (o.lane.numBars, 5);
              EXPECT_EQ (o.lane.slotsPerBar, 3);
              EXPECT_EQ (o.lane.slots.front().gridCell, SequencerLaneState::maxCells - 1);
              EXPECT_EQ (o.lane.slots.front().cellSpan, SequencerLaneState::maxCells);
              EXPECT_TRUE (o.sounded) << "the other slots";
          } },

        // JUCE's JSON parser recursed once a level: a lane text nested 100,000 deep overflowed the stack.
        { "lane_text_nested_1e5_painted", [] (Craft& c)
          { c.laneText = "{\"slots\":" + juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000) + "}"; },
          Next::paint,
          [] (const Outcome& o)
          {
              EXPECT_EQ (o.lane.numBars, 4);
              EXPECT_TRUE (o.lane.slots.empty());
          } },
        // A lane of a million slots built a tile each (38 s, then std::bad_alloc); it reads what a lane holds.
        { "slots_1e6_painted", [] (Craft& c) { c.laneText = laneOfSlots (1000000); }, Next::paint,
          [] (const Outcome& o) { EXPECT_EQ ((int) o.lane.slots.size(), SequencerLaneState::maxSlots); } },
        // A velocity past a float's range, or "NaN" (which a number read from text gives), sent inf and NaN to
        // the host; a velocity outside 0..1 plays at 1.
        { "velocity_1e39_play_all", [] (Craft& c) { c.slot.setProperty ("velocity", 1.0e39); }, Next::playAll, velocityOne },
        { "velocity_1e39_played", [] (Craft& c) { c.slot.setProperty ("velocity", 1.0e39); }, Next::playLane, velocityOne },
        { "velocity_nan_play_all", [] (Craft& c) { c.slot.setProperty ("velocity", "NaN"); }, Next::playAll, velocityOne },
        { "velocity_nan_played", [] (Craft& c) { c.slot.setProperty ("velocity", "NaN"); }, Next::playLane, velocityOne },

        // A million extra "ui" properties: minutes on the message thread.
        { "ui_properties_1e6", [] (Craft& c) { c.rawChild = uiWithExtraProperties (1000000); }, Next::playLane, soundsWithFourBars },
        // A million sequencer rows naming one sample: file and sample work for each (over a minute).
        { "sequencer_rows_1e6_saved_again", [] (Craft& c)
          {
              c.root.removeChild (c.root.getChildWithName ("stepSequencer"), nullptr);
              c.root.appendChild (sequencerRows (1000000), nullptr);
          },
          Next::saveAgain,
          [] (const Outcome& o)
          {
              const auto saved = o.processor.getAppState().getRoot().getChildWithName ("stepSequencer");
              ASSERT_EQ (saved.getNumChildren(), 4);
              for (const auto& row : saved)
                  EXPECT_EQ (row["file"].toString(), sessionFiles().slotSample.getFullPathName());
          } },

        // MIDI slots: a stored rate outside the readers' 1 kHz to 768 kHz gives way to the file's own.
        { "midi_rate_1e30", [] (Craft& c) { addMidiSlot (c.root, 1.0e30); }, Next::playNote, noteAtTheFilesRate },
        { "midi_rate_1e_minus_30", [] (Craft& c) { addMidiSlot (c.root, 1.0e-30); }, Next::playNote, noteAtTheFilesRate },
        { "midi_rate_nan", [] (Craft& c) { addMidiSlot (c.root, std::numeric_limits<double>::quiet_NaN()); }, Next::playNote, noteAtTheFilesRate },
        { "midi_rate_2e64", [] (Craft& c) { addMidiSlot (c.root, 18446744073709551616.0); }, Next::playNote, noteAtTheFilesRate },
        { "midi_rate_500", [] (Craft& c) { addMidiSlot (c.root, 500.0); }, Next::playNote, noteAtTheFilesRate },
        { "midi_rate_48000_as_stored", [] (Craft& c) { addMidiSlot (c.root, 48000.0); }, Next::playNote,
          [] (const Outcome& o)
          {
              const auto slots = o.processor.getMidiMapping()->getOccupiedSlotsMeta();
              ASSERT_EQ (slots.size(), 1u);
              EXPECT_EQ (slots.front().sampleRate, 48000.0);
              EXPECT_NEAR (o.noteBlocks, (int) ((double) slotSamples * 44100.0 / 48000.0 / 512.0) + 1, 1);
          } },

        // The browser's batch past an int was converted with undefined behaviour and saved back as garbage.
        { "browser_batch_3e9_saved_again", [] (Craft& c)
          { c.root.appendChild (juce::ValueTree ("sampleBrowser", { { "version", 1 }, { "batchIndex", 3.0e9 } }), nullptr); },
          Next::saveAgain,
          [] (const Outcome& o)
          {
              const auto saved = o.processor.getAppState().getRoot().getChildWithName ("sampleBrowser");
              EXPECT_EQ ((int) saved.getProperty ("batchIndex", -1), 0);
          } },
    };
}

using test::OpenEditor;

class CraftedStateBlocks : public ::testing::TestWithParam<CraftedState>
{
};

// Each block restored into an instance whose editor is open, in a process that could not hold what its
// numbers claim, then what the user does next: it ends in bounded time and memory, and plays.
TEST_P (CraftedStateBlocks, RestoreWithinWhatTheyCanBeAndPlay)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto& row = GetParam();
    const auto block = craftBlock (row.craft);

    TX5AudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    OpenEditor open (processor);
    ASSERT_NE (open.page, nullptr);
    auto& page = *open.page;
    auto* smode = processor.getRegistry()->getAs<SModeService> ("smode");

    const auto started = std::chrono::steady_clock::now();
    const test::PeakMemoryGrowth peak;
    bool sounded = false;
    int noteBlocks = 0;
    {
        const test::ScopedMemoryLimit limit (std::size_t (1) << 30);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        ASSERT_TRUE (test::pumpUntil ([&] { return page.getNumStemViews() == 4 && page.getNumLanes() == 1; }, 20000));
        for (int s = 0; s < 4; ++s)
            while (smode->model.getNumSegments (s) < 4)
                smode->model.addSegment (s, smode->model.getNumSegments (s) * segmentSamples,
                                         (smode->model.getNumSegments (s) + 1) * segmentSamples);

        auto* lane = page.getLane (0);
        const auto shown = open.editor->createComponentSnapshot (open.editor->getLocalBounds());
        EXPECT_FALSE (shown.isNull());
        switch (row.next)
        {
            case Next::paint:     test::pumpMessages (200); break;
            case Next::playLane:  page.playSequencerLane (0); sounded = soundsSoon (processor); break;
            case Next::playAll:   page.getPlayAllButton().triggerClick(); sounded = soundsSoon (processor); break;
            case Next::shuffle:   lane->shuffle(); page.playSequencerLane (0); sounded = soundsSoon (processor); break;
            case Next::audition:
                ASSERT_NE (lane->tileForSlot (0), nullptr);
                lane->tileForSlot (0)->audition();
                sounded = soundsSoon (processor);
                break;
            case Next::playNote:  noteBlocks = blocksSounding (processor, 4 * blocksOfTheFilesRate); break;
            case Next::saveAgain: { juce::MemoryBlock again; processor.getStateInformation (again); } break;
        }
        open.editor->createComponentSnapshot (open.editor->getLocalBounds());
        row.check ({ lane->getState(), processor, sounded, noteBlocks });
    }
    page.stopPlayback();
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (60));
    // A million slots parse before their count is bounded: ThreadSanitizer measured 434 MB of the process's own.
    EXPECT_LT (peak.bytes(), (std::size_t (512) << 20) * test::residentMemoryScale);
    open.editor.reset();
    EXPECT_TRUE (waitForDetachedJobs (20000));
}

INSTANTIATE_TEST_SUITE_P (Blocks, CraftedStateBlocks, ::testing::ValuesIn (craftedStates()),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tx5
