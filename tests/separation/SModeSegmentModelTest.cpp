/*
 * Tests the segment model on its own, with no audio device or page behind it: its edits, note
 * lookup, stem audibility, undo history, change counters and the audio copies taken from it. The
 * cases build stems and segments through the model's calls, then read the public fields back.
 * Three signals are kept apart: onChange follows the history, one revision follows what playback
 * reads, and a revision per stem follows its cuts and audio. Many cases depend on the order of
 * their steps, because each undo entry holds the state at the moment of its push.
 */
#include "separation/SModeSegmentModel.h"

#include "core/midi/VoiceEngine.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>

namespace tx5
{
namespace
{

// Every test starts with three empty stems, so stem indices 0 to 2 are valid and 3 is the first
// one out of range. The callback is set after the stem count, so changes counts only what the test
// itself does.
class SModeSegmentModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model.setStemCount (3);
        model.onChange = [this] { ++changes; };
    }

    SModeSegmentModel model;
    int changes = 0;
};

TEST_F (SModeSegmentModelTest, SegmentsNeedAValidStemAndAPositiveLength)
{
    // A refused segment returns -1 and leaves the list alone. The first two calls fail on their
    // range (empty, then reversed), the next two on the stem index, just past the end and below
    // zero.
    EXPECT_EQ (model.addSegment (0, 100, 100), -1);
    EXPECT_EQ (model.addSegment (0, 200, 100), -1);
    EXPECT_EQ (model.addSegment (3, 0, 100), -1);
    EXPECT_EQ (model.addSegment (-1, 0, 100), -1);
    EXPECT_TRUE (model.stems[0].segments.empty());

    // Accepted segments return their index in the stem, counted from 0. They may touch: the first
    // ends at 100, where the second starts.
    EXPECT_EQ (model.addSegment (0, 0, 100), 0);
    EXPECT_EQ (model.addSegment (0, 100, 300), 1);
    const auto* segment = model.getSegment (0, 1);
    ASSERT_NE (segment, nullptr);
    EXPECT_EQ (segment->midiNote, -1);
    EXPECT_FALSE (segment->selected);

    // An invalid pair leaves the bounds but still hands the segment back.
    EXPECT_EQ (model.setSegmentRange (0, 1, 300, 300), segment);
    EXPECT_EQ (segment->startSample, 100);
    EXPECT_EQ (segment->endSample, 300);
    // The new range 50 to 60 lies inside segment 0, which spans 0 to 100, so overlaps are
    // accepted. The edit works in place and returns the same address, which is why the pointer
    // taken earlier still shows the new bounds.
    EXPECT_EQ (model.setSegmentRange (0, 1, 50, 60), segment);
    EXPECT_EQ (segment->startSample, 50);
    EXPECT_EQ (model.setSegmentRange (0, 2, 0, 10), nullptr);

    // Removing index 0 moves the 50 to 60 segment from index 1 to index 0, so an index held across
    // a removal names a different segment. The later removal at index 5 is out of range and does
    // nothing.
    model.removeSegment (0, 0);
    ASSERT_EQ (model.stems[0].segments.size(), 1u);
    EXPECT_EQ (model.stems[0].segments[0].startSample, 50) << "later segments move down";
    model.removeSegment (0, 5);
    model.clearSegments (0);
    EXPECT_TRUE (model.stems[0].segments.empty());
    EXPECT_EQ (changes, 0) << "edits call onChange only through the history";
}

TEST_F (SModeSegmentModelTest, NotesParamsAndLookupAcrossStems)
{
    model.addSegment (0, 0, 10);
    model.addSegment (0, 10, 20);
    model.addSegment (2, 0, 5);
    model.assignMidiNote (0, 1, 60);
    model.assignMidiNote (2, 0, 60);
    model.assignMidiNote (0, 0, 61);
    model.assignMidiNote (1, 0, 60); // no such segment

    // Each pair is a stem index and a segment index, ordered by stem. One note may trigger several
    // segments, and the assignment to the missing segment on stem 1 has created nothing.
    EXPECT_EQ (model.findSegmentsByNote (60), (std::vector<std::pair<int, int>> { { 0, 1 }, { 2, 0 } }));
    EXPECT_TRUE (model.findSegmentsByNote (62).empty());
    EXPECT_EQ (model.clearMidiNote (0, 1)->midiNote, -1);
    EXPECT_EQ (model.clearMidiNote (1, 0), nullptr);

    // Reading a missing segment gives default parameters instead of failing, whereas the calls
    // that edit one return null.
    const auto missing = model.getSegmentParams (1, 0);
    EXPECT_EQ (missing.pitchSemitones, 0);
    EXPECT_FALSE (missing.loop);
    ASSERT_NE (model.setSegmentParams (0, 0, { -3, true }), nullptr);
    EXPECT_EQ (model.getSegmentParams (0, 0).pitchSemitones, -3);
    EXPECT_TRUE (model.getPlaybackSegment (0, 0).loop);
    EXPECT_EQ (model.getPlaybackSegment (0, 0).midiNote, 61);
    EXPECT_EQ (model.getPlaybackSegment (0, 7).endSample, 0) << "outside the list: an empty segment";
}

TEST_F (SModeSegmentModelTest, MuteWinsOverSolo)
{
    EXPECT_TRUE (model.isStemAudible (0) && model.isStemAudible (1) && model.isStemAudible (2));
    model.setStemMuted (1, true);
    EXPECT_FALSE (model.isStemAudible (1));
    EXPECT_TRUE (model.isStemAudible (2)) << "with no solo every unmuted stem is audible";

    // Two stems are soloed here and one of them is also muted. Stem 0 plays, stem 1 is silent
    // because others are soloed, and stem 2 is silent because its mute beats its own solo. Indices
    // outside the list count as not audible.
    model.setStemMuted (1, false);
    model.setStemSolo (0, true);
    model.setStemSolo (2, true);
    model.setStemMuted (2, true);
    EXPECT_TRUE (model.isStemAudible (0));
    EXPECT_FALSE (model.isStemAudible (1));
    EXPECT_FALSE (model.isStemAudible (2));
    EXPECT_FALSE (model.isStemAudible (3));
    EXPECT_FALSE (model.isStemAudible (-1));
}

TEST_F (SModeSegmentModelTest, TheHistoryKeepsFiftyAndAPushEmptiesRedo)
{
    // Each pass adds a segment before it pushes, so entry "Edit i" holds i + 1 segments. The 51st
    // push exceeds the limit of 50 and drops the oldest entry.
    test::LogCapture log;
    for (int i = 0; i < 51; ++i)
    {
        model.addSegment (0, i, i + 1);
        model.pushUndo ("Edit " + juce::String (i));
    }
    EXPECT_EQ (model.getUndoCount(), SModeSegmentModel::maxUndoEntries);
    EXPECT_EQ (changes, 51);
    EXPECT_TRUE (log.contains ("[SMode-Undo] push: \"Edit 50\"  (undo=50 redo=0)"));

    // Undo all the way: the oldest left is "Edit 1" (taken with two segments); "Edit 0" was dropped.
    while (model.undo()) {}
    // Fifty undos end on the state of "Edit 1", which has two segments. The undone entries are all
    // on the redo side, and the last one undone is the newest there.
    EXPECT_EQ (model.stems[0].segments.size(), 2u);
    EXPECT_EQ (model.getRedoCount(), 50);
    EXPECT_EQ (model.getNewestRedo()->label, "Edit 1");
    EXPECT_TRUE (log.contains ("[SMode-Undo] undo requested but stack empty"));

    // A new push starts a new line of edits, so the states that could have been redone are thrown
    // away.
    model.pushUndo ("Fresh");
    EXPECT_EQ (model.getRedoCount(), 0);
    EXPECT_FALSE (model.redo());
    EXPECT_TRUE (log.contains ("[SMode-Undo] redo requested but stack empty"));
}

TEST_F (SModeSegmentModelTest, UndoThenRedoRestoresUnderOneLabel)
{
    model.addSegment (1, 0, 100);
    model.bpm = 120.0;
    // The push comes before the edits it protects: the entry stores loop off, no solo, gain 1.0
    // and 120 bpm. Pushing after the edits would make the undo restore the edited state.
    model.pushUndo ("Loop toggle");
    model.setSegmentParams (1, 0, { 0, true });
    model.setStemSolo (1, true);
    model.setStemGain (2, 0.5f);
    model.bpm = 90.0;

    test::LogCapture log;
    // Undo stores the current state for redo under the label of the entry it takes, so the same
    // name moves between the two stacks.
    ASSERT_TRUE (model.undo());
    EXPECT_FALSE (model.stems[1].segments[0].params.loop);
    EXPECT_FALSE (model.stems[1].solo);
    EXPECT_EQ (model.stems[2].gain, 1.0f);
    EXPECT_EQ (model.bpm, 120.0);
    EXPECT_EQ (model.getNewestRedo()->label, "Loop toggle");
    EXPECT_TRUE (log.contains ("[SMode-Undo] undo applied: \"Loop toggle\"  (undo=0 redo=1)"));

    ASSERT_TRUE (model.redo());
    EXPECT_TRUE (model.stems[1].segments[0].params.loop);
    EXPECT_TRUE (model.stems[1].solo);
    EXPECT_EQ (model.stems[2].gain, 0.5f);
    EXPECT_EQ (model.bpm, 90.0);
    EXPECT_EQ (model.getNewestUndo()->label, "Loop toggle");
    EXPECT_TRUE (log.contains ("[SMode-Undo] redo applied: \"Loop toggle\"  (undo=1 redo=0)"));
}

TEST_F (SModeSegmentModelTest, PageStateTravelsWithTheEntryAndARestorePushIsIgnored)
{
    int pageValue = 1;
    std::vector<int> restoredValues;
    // The first callback supplies the page's state for an entry and the second gets it back on a
    // restore. The second one pushes on purpose, as a page might when its controls change during a
    // restore. Such a push must be dropped, or each undo would add an entry and empty the redo
    // stack.
    model.setPageStateCallbacks ([&] { return juce::var (pageValue); },
                                 [&] (const juce::var& state) {
                                     restoredValues.push_back ((int) state);
                                     model.pushUndo ("from the restore");
                                 });
    model.pushUndo ("Zoom");
    pageValue = 2;
    // The push stored 1. The undo first saves the current 2 for redo, then hands back 1, so the
    // redo below hands back 2.
    ASSERT_TRUE (model.undo());
    EXPECT_EQ (restoredValues, std::vector<int> { 1 });
    EXPECT_EQ (model.getUndoCount(), 0) << "the push from inside the restore left no entry";
    EXPECT_EQ (model.getRedoCount(), 1);

    ASSERT_TRUE (model.redo());
    EXPECT_EQ (restoredValues, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (model.getUndoCount(), 1);

    model.pushUndo ("after"); // not restoring any more
    EXPECT_EQ (model.getUndoCount(), 2);
}

TEST_F (SModeSegmentModelTest, UndoAfterMoreStemsRestoresTheFirstStemsOnly)
{
    model.addSegment (0, 0, 10);
    model.pushUndo ("Cut");
    model.addSegment (0, 10, 20);
    model.setStemCount (5);
    model.addSegment (4, 0, 50);

    // The entry was taken with three stems, so only stems 0 to 2 are restored. Stem 0 goes back
    // from two segments to one, while stems 3 and 4 have no stored state and stay as they are.
    ASSERT_TRUE (model.undo());
    EXPECT_EQ (model.getNumStems(), 5) << "the stem count never changes";
    EXPECT_EQ (model.stems[0].segments.size(), 1u);
    EXPECT_EQ (model.stems[4].segments.size(), 1u) << "an added stem keeps its segments";
}

TEST_F (SModeSegmentModelTest, ClearEmptiesTheHistoryAndTempoButKeepsTheRate)
{
    model.sampleRate = 48000.0;
    model.bpm = 128.0;
    model.pushUndo ("a");
    model.pushUndo ("b");
    // One undo after two pushes leaves one entry on each side, so the clear has both stacks to
    // empty. The counter is then reset because the pushes and the undo have already called
    // onChange.
    model.undo();
    changes = 0;

    model.clear();
    EXPECT_EQ (model.getNumStems(), 0);
    EXPECT_EQ (model.getUndoCount(), 0);
    EXPECT_EQ (model.getRedoCount(), 0);
    EXPECT_EQ (model.bpm, 0.0);
    EXPECT_EQ (model.sampleRate, 48000.0);
    EXPECT_EQ (changes, 1);

    // The history is already empty here, yet clearing it still notifies.
    model.clearHistory();
    EXPECT_EQ (changes, 2);
}

TEST_F (SModeSegmentModelTest, EveryChangePlaybackReadsMovesTheRevision)
{
    auto audio = std::make_shared<const juce::AudioBuffer<float>> (2, 100);
    // These steps give the later edits something to change: a segment to move, an entry to undo
    // and a muted stem to unmute.
    model.addSegment (0, 0, 10);
    model.pushUndo ("x");
    model.setStemMuted (1, true);

    // The edits run in order on one model, so their order matters: "remove" takes the segment made
    // by "add", "redo" needs the "undo" before it, and "clear" comes last because it removes the
    // stems. A direct write to a public field has to be followed by markChanged().
    const std::vector<std::pair<const char*, std::function<void()>>> edits {
        { "stem count", [&] { model.setStemCount (4); } },
        { "audio", [&] { model.setStemAudio (0, audio); } },
        { "gain", [&] { model.setStemGain (0, 0.25f); } },
        { "solo", [&] { model.setStemSolo (0, true); } },
        { "mute", [&] { model.setStemMuted (1, false); } },
        { "add", [&] { model.addSegment (0, 10, 20); } },
        { "range", [&] { model.setSegmentRange (0, 0, 1, 5); } },
        { "note", [&] { model.assignMidiNote (0, 0, 36); } },
        { "clear note", [&] { model.clearMidiNote (0, 0); } },
        { "params", [&] { model.setSegmentParams (0, 0, { 2, true }); } },
        { "remove", [&] { model.removeSegment (0, 1); } },
        { "clear segments", [&] { model.clearSegments (0); } },
        { "undo", [&] { model.undo(); } },
        { "redo", [&] { model.redo(); } },
        { "direct write", [&] { model.sampleRate = 22050.0; model.markChanged(); } },
        { "clear", [&] { model.clear(); } },
    };
    for (const auto& [name, edit] : edits)
    {
        const auto before = model.getRevision();
        edit();
        EXPECT_NE (model.getRevision(), before) << name;
    }

    // The clear has removed stem 0, so the range call finds nothing to edit. A history push calls
    // onChange but leaves the revision alone, since playback reads nothing new.
    const auto before = model.getRevision();
    model.setSegmentRange (0, 0, 5, 5);
    model.pushUndo ("no playback change");
    EXPECT_EQ (model.getRevision(), before);
}

TEST_F (SModeSegmentModelTest, AStemsCutsRevisionMovesOnlyWithItsCutsOrAudio)
{
    // The first entry holds one cut on stem 0 and the second holds two. Undoing to the second
    // therefore changes only notes, parameters and mix settings there, while undoing to the first
    // takes a cut away.
    model.addSegment (0, 0, 10);
    model.addSegment (1, 0, 10);
    model.pushUndo ("cuts of both");
    model.addSegment (0, 10, 20);
    model.pushUndo ("notes only");
    // Each row builds on the one before, so rows cannot be reordered freely. After "add" the stem
    // has three segments, for example, and "remove" takes index 2, the one just added.
    const struct
    {
        const char* name;
        std::function<void()> edit;
        bool moves; // stem 0's revision
    } edits[] = {
        { "note", [&] { model.assignMidiNote (0, 0, 36); }, false },
        { "params", [&] { model.setSegmentParams (0, 0, { 3, true }); }, false },
        { "solo and gain", [&] { model.setStemSolo (0, true); model.setStemGain (0, 0.5f); }, false },
        { "an empty range is refused", [&] { model.setSegmentRange (0, 0, 5, 5); }, false },
        { "another stem's cut", [&] { model.addSegment (1, 10, 20); }, false },
        { "undo of notes only", [&] { model.undo(); }, false },
        { "undo that takes a cut back", [&] { model.undo(); }, true },
        { "redo that puts it back", [&] { model.redo(); }, true },
        { "range", [&] { model.setSegmentRange (0, 0, 1, 5); }, true },
        { "add", [&] { model.addSegment (0, 30, 40); }, true },
        { "remove", [&] { model.removeSegment (0, 2); }, true },
        { "clear", [&] { model.clearSegments (0); }, true },
        { "audio", [&] { model.setStemAudio (0, std::make_shared<const juce::AudioBuffer<float>> (1, 50)); }, true },
    };
    for (const auto& e : edits)
    {
        const auto before = model.getCutsRevision (0);
        e.edit();
        EXPECT_EQ (model.getCutsRevision (0) != before, e.moves) << e.name;
    }

    // A stem made again after a clear never meets a revision taken before it.
    SegmentCutsGuard guard;
    // The guard remembers the cuts revisions of stems 0 and 1. Clearing and making two stems again
    // counts both as changed, although the indices are the same. An index with no stem reads as
    // revision 0.
    guard.take (model, 0);
    guard.take (model, 1);
    EXPECT_TRUE (guard.unchanged (model, 0));
    EXPECT_FALSE (guard.unchanged (model, 2)) << "not taken";
    model.clear();
    model.setStemCount (2);
    EXPECT_FALSE (guard.unchanged (model, 0));
    EXPECT_EQ (guard.countChanged (model), 2);
    EXPECT_EQ (model.getCutsRevision (5), 0u);
}

TEST_F (SModeSegmentModelTest, ASegmentCopyIsClampedToItsStem)
{
    // Every sample encodes its place as channel * 1000 + index, so a wrong offset or channel shows
    // in the value: channel 1, sample 10 is 1010.
    auto audio = std::make_shared<juce::AudioBuffer<float>> (2, 100);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 100; ++i)
            audio->setSample (ch, i, (float) (ch * 1000 + i));
    model.setStemAudio (0, audio);
    const auto segment = [] (juce::int64 start, juce::int64 end)
    {
        SModeSegment s;
        s.startSample = start;
        s.endSample = end;
        return s;
    };
    const auto& stem = model.stems[0];

    const auto inside = stem.copySegment (segment (10, 20));
    ASSERT_NE (inside, nullptr);
    EXPECT_EQ (inside->getNumChannels(), 2);
    EXPECT_EQ (inside->getNumSamples(), 10);
    EXPECT_FLOAT_EQ (inside->getSample (1, 0), 1010.0f);

    // The range -5 to 130 is cut to 0 to 100, the whole stem, so the last copied sample is number
    // 99.
    const auto overhanging = stem.copySegment (segment (-5, 130));
    ASSERT_NE (overhanging, nullptr);
    EXPECT_EQ (overhanging->getNumSamples(), 100);
    EXPECT_FLOAT_EQ (overhanging->getSample (0, 99), 99.0f);

    EXPECT_EQ (stem.copySegment (segment (100, 150)), nullptr) << "past the end";
    EXPECT_EQ (stem.copySegment (segment (30, 30)), nullptr);
    EXPECT_EQ (model.stems[1].copySegment (segment (0, 10)), nullptr) << "no audio";

    // Null means that there are no samples to copy, not that they are quiet. A silent stem must
    // still give a buffer of the right length, filled with zeros.
    auto silent = std::make_shared<juce::AudioBuffer<float>> (*audio);
    silent->clear();
    model.setStemAudio (0, silent);
    const auto quiet = model.stems[0].copySegment (segment (10, 20));
    ASSERT_NE (quiet, nullptr);
    EXPECT_FLOAT_EQ (quiet->getMagnitude (0, quiet->getNumSamples()), 0.0f);
}

TEST_F (SModeSegmentModelTest, ThePlaybackCopySharesTheStemAudio)
{
    auto audio = std::make_shared<const juce::AudioBuffer<float>> (2, 1000);
    model.setStemAudio (1, audio);
    model.addSegment (1, 100, 200);
    model.assignMidiNote (1, 0, 48);
    model.setStemGain (1, 0.5f);
    model.setStemMuted (2, true);

    // The snapshot resolves mute and solo into one audible flag and groups the segments by MIDI
    // note, so a note leads straight to what it plays. Each segment carries its stem index to find
    // the audio, which is shared by pointer.
    const auto copy = SModePlaybackSnapshot::capture (model);
    ASSERT_EQ (copy->stems.size(), 3u);
    EXPECT_EQ (copy->stems[1].audio.get(), audio.get()) << "shared, not copied";
    EXPECT_EQ (copy->stems[0].audio, nullptr);
    EXPECT_EQ (copy->stems[1].gain, 0.5f);
    EXPECT_FALSE (copy->stems[2].audible);
    ASSERT_EQ (copy->segmentsByNote[48].size(), 1u);
    EXPECT_EQ (copy->segmentsByNote[48][0].startSample, 100);
    EXPECT_EQ (copy->segmentsByNote[48][0].stemIndex, 1);
}

} // namespace
} // namespace tx5
