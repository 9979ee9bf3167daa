/*
 * Checks that an instance which reads a host's state block writes the same block back, even when
 * files it names are gone, and that its output stays finite. The fixture saves a project from a
 * short-lived processor and adds a sequencer row to the tree; tests feed that block, or a variant
 * of it, to fresh processors and look at the next save, the MIDI slots and the rendered audio.
 * Some also open an editor, because the browser page and its sequencer live there. The
 * parameterised suite at the end uses no saved state and plays bad buffers through the voices
 * instead.
 */
#include "plugin/TX5AudioProcessor.h"

#include "core/DetachedJobs.h"
#include "core/midi/MidiMappingService.h"
#include "core/root/RootComponent.h"
#include "pages/browser/BrowserSequencerRows.h"
#include "pages/browser/SampleBrowserPage.h"
#include "plugin/TX5AudioProcessorEditor.h"
#include "separation/SModeService.h"
#include "sequencer/StepSequencerComponent.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace tx5
{
namespace
{

using test::pumpUntil;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

// Undoes blockOf: skips the six header bytes and parses the rest. The stream reads the block's
// memory in place (the false argument), which is fine because the tree is complete before the
// function returns. The block must hold at least six bytes, since the size is unsigned and the
// subtraction would wrap.
juce::ValueTree treeOf (const juce::MemoryBlock& block)
{
    juce::MemoryInputStream stream (static_cast<const char*> (block.getData()) + 6, block.getSize() - 6, false);
    return juce::ValueTree::readFromStream (stream);
}

juce::MemoryBlock blockOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    // The length is given explicitly because the header ends in a zero byte, which a string length
    // would leave out.
    stream.write ("TXAS\x01\x00", 6);
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}

// The tree without the header, for comparing one child at a time. Bytes are stricter than
// comparing values: a property that came back as the text "1" instead of the number 1 gives
// different bytes.
juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}

void prepare (TX5AudioProcessor& processor)
{
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

/** The host's set-state call and the "state.restored" it posts, then its save, without a window. */
juce::MemoryBlock restoreAndSave (TX5AudioProcessor& processor, const juce::MemoryBlock& state)
{
    processor.setStateInformation (state.getData(), (int) state.getSize());
    test::pumpMessages (50);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    return saved;
}

// The largest absolute sample over the channels, or 0 for a buffer without channels.
float peakOf (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
    return peak;
}

/** A few blocks after a note-on of the note: what the host hears. */
float peakOfNote (TX5AudioProcessor& processor, int note)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);
    float peak = 0.0f;
    // Four blocks are 2048 samples, about 46 ms. That is several cycles of the 100 Hz kick on note
    // 60, so its full height is seen, and still well inside its 0.2 s.
    for (int block = 0; block < 4; ++block)
    {
        juce::AudioBuffer<float> out (2, blockSize);
        processor.processBlock (out, midi);
        // Without this the note-on would be sent again with each of the remaining blocks.
        midi.clear();
        peak = std::max (peak, peakOf (out));
    }
    return peak;
}

/** A project the way a host keeps it: an S-Mode session with its stems on disk, a page and a folder, two
    MIDI slots, a sequencer row and the variation settings, saved by an instance that had them all. */
class RestoredStateSave : public ::testing::Test
{
protected:
    // A failed ASSERT in here keeps the test body from running, so the tests can rely on the files
    // and on state_ being complete.
    void SetUp() override
    {
        folder_ = test::makeTempFolder ("restored_state");
        away_ = test::makeTempFolder ("restored_state_away");
        const auto stems = folder_.getChildFile ("stems");
        drums_ = stems.getChildFile ("song_Drums.wav");
        bass_ = stems.getChildFile ("song_Bass.wav");
        kick_ = folder_.getChildFile ("kick.wav");
        snare_ = folder_.getChildFile ("snare.wav");
        hat_ = folder_.getChildFile ("hat.wav");
        ASSERT_TRUE (stems.createDirectory());
        ASSERT_TRUE (test::writeAudioFile (drums_, test::makeSine (80.0, 48000.0, 0.2, 2), 48000.0));
        ASSERT_TRUE (test::writeAudioFile (bass_, test::makeSine (40.0, 48000.0, 0.2, 2), 48000.0));
        ASSERT_TRUE (test::writeAudioFile (folder_.getChildFile ("song.wav"), test::makeSine (60.0, 48000.0, 0.2, 2), 48000.0));
        ASSERT_TRUE (test::writeAudioFile (kick_, test::makeSine (100.0, sampleRate, 0.2, 2), sampleRate));
        ASSERT_TRUE (test::writeAudioFile (snare_, test::makeSine (300.0, sampleRate, 0.2, 2), sampleRate));
        ASSERT_TRUE (test::writeAudioFile (hat_, test::makeSine (900.0, sampleRate, 0.2, 2), sampleRate));

        // Lives only as long as SetUp, so what the tests restore can come from nothing but the
        // saved block and the files on disk.
        TX5AudioProcessor source;
        prepare (source);
        auto& ui = source.getUiState();
        ui.currentPage = 2;
        ui.loadedFolder = folder_.getFullPathName();
        ui.loadedFiles = "kick.wav|snare.wav";
        ui.libraryFolder = "/library";
        auto* smode = source.getRegistry()->getAs<SModeService> ("smode");
        ASSERT_NE (smode, nullptr);
        smode->sourceFile = folder_.getChildFile ("song.wav");
        smode->loadStemAudio ({ drums_, bass_ });
        smode->model.bpm = 97.5;
        auto* midi = source.getMidiMapping();
        // The audio is handed over ready-made, so there is no decode to wait for before the save.
        // One slot is locked and the other is not: a restore that dropped or swapped the flag
        // would change the saved bytes.
        midi->restoreSlot (60, kick_, std::make_shared<juce::AudioBuffer<float>> (test::makeSine (100.0, sampleRate, 0.2, 2)), sampleRate, true);
        midi->restoreSlot (62, snare_, std::make_shared<juce::AudioBuffer<float>> (test::makeSine (300.0, sampleRate, 0.2, 2)), sampleRate, false);

        juce::MemoryBlock saved;
        source.getStateInformation (saved);
        auto tree = treeOf (saved);
        // Guards the byte comparisons: without a session in the block they would pass while
        // covering no S-Mode data.
        ASSERT_TRUE (tree.getChildWithName ("smode").hasProperty ("sourceFile"));

        // The row as the browser page's sequencer writes it.
        StepSequencerComponent sequencer (nullptr);
        sequencer.assignSampleToRow (0, hat_);
        sequencer.setStep (0, 0, true, false);
        juce::ValueTree rows ("stepSequencer");
        rows.setProperty ("version", 1, nullptr);
        sequencer.writeToTree (rows);
        // Goes after the children the processor wrote. The position matters, because
        // expectEveryChildAsRestored ends by comparing whole blocks, and a save that put this
        // child elsewhere would differ.
        tree.appendChild (rows, nullptr);
        state_ = blockOf (tree);
    }

    // Polls with a zero timeout inside pumpUntil rather than blocking, so messages are still
    // delivered while the jobs finish. Jobs left over here would run on into the next test.
    void TearDown() override { EXPECT_TRUE (pumpUntil ([] { return waitForDetachedJobs (0); }, 5000)); }

    // Goes from coarse to exact: the number of children, then each child by type so that a failure
    // names the one that changed, and finally the whole block, which also covers the header, the
    // root's own properties and the order of the children.
    void expectEveryChildAsRestored (const juce::MemoryBlock& saved) const
    {
        const auto before = treeOf (state_);
        const auto after = treeOf (saved);
        ASSERT_EQ (after.getNumChildren(), before.getNumChildren());
        for (const auto& child : before)
            EXPECT_EQ (bytesOf (after.getChildWithName (child.getType())), bytesOf (child)) << child.getType().toString();
        EXPECT_EQ (saved, state_);
    }

    // Keeps the file name, so moveBack can return the file to exactly the path the state names. An
    // ASSERT that fails in these helpers leaves only the helper, not the test that called it.
    void moveAway (const juce::File& file) const { ASSERT_TRUE (file.moveFileTo (away_.getChildFile (file.getFileName()))); }
    void moveBack (const juce::File& file) const { ASSERT_TRUE (away_.getChildFile (file.getFileName()).moveFileTo (file)); }

    // away_ plays the drive that is not mounted: files moved there no longer exist under the path
    // in the state.
    juce::File folder_, away_, drums_, bass_, kick_, snare_, hat_;
    // The reference block, sequencer row included, that saves are compared with byte for byte.
    juce::MemoryBlock state_;
};

TEST_F (RestoredStateSave, ASaveWithoutTheWindowWritesEveryBindingAsRestored)
{
    TX5AudioProcessor processor;
    prepare (processor);
    const auto saved = restoreAndSave (processor, state_);
    expectEveryChildAsRestored (saved);
    // Rendered after the save, to show that the slot got its audio back and not just its path.
    EXPECT_GT (peakOfNote (processor, 60), 0.1f);

    // And again: a second save of the same instance changes nothing either.
    juce::MemoryBlock again;
    processor.getStateInformation (again);
    EXPECT_EQ (again, state_);
}

// The samples of a slot and a row on a drive that is not there: the project saved meanwhile still names
// them, and where they are back, the note and the row sound.
TEST_F (RestoredStateSave, SlotsAndRowsWhoseFilesAreMissingAreSavedAgainAndSoundOnceTheFilesAreBack)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    // Both files go before the state is read. The snare stays, so note 62 shows that one missing
    // file does not stop the other slot from loading.
    moveAway (kick_);
    moveAway (hat_);
    juce::MemoryBlock saved;
    {
        TX5AudioProcessor processor;
        prepare (processor);
        test::LogCapture log;
        saved = restoreAndSave (processor, state_);
        EXPECT_TRUE (log.contains ("[midi-binding] file missing note=60 path=" + kick_.getFullPathName()));
        // Exactly zero, as a slot without audio must add nothing to the block.
        EXPECT_EQ (peakOfNote (processor, 60), 0.0f);
        EXPECT_GT (peakOfNote (processor, 62), 0.1f);
    }
    expectEveryChildAsRestored (saved);

    moveBack (kick_);
    moveBack (hat_);
    TX5AudioProcessor processor;
    prepare (processor);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    // No messages have been pumped since the state was set, so the slot has to be decoded by the
    // time setStateInformation returns.
    EXPECT_GT (peakOfNote (processor, 60), 0.1f);
    EXPECT_TRUE (processor.getMidiMapping()->getSlot (60).locked);

    // Declared after the processor, so it is destroyed first even when an ASSERT below leaves the
    // test early.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->addToDesktop (0);
    auto* root = static_cast<TX5AudioProcessorEditor&> (*editor).getRootComponent();
    ASSERT_NE (root, nullptr);
    auto& browser = *dynamic_cast<SampleBrowserPage*> (root->getPage (RootComponent::browserPage));
    auto& sequencer = *browser.getStepSequencer();
    // The pattern is built from both the sequencer and the preview cache, so the row's file and
    // its decoded audio are awaited before it is asked for.
    ASSERT_TRUE (pumpUntil ([&] { return sequencer.getRowFile (0) == hat_ && browser.getPreviewCache()->isCached (hat_); }));
    const auto pattern = buildSequencerPattern (sequencer, browser.getPreviewCache());
    ASSERT_FALSE (pattern.rows.empty());
    ASSERT_NE (pattern.rows[0].sample, nullptr);
    EXPECT_GT (pattern.rows[0].sample->getMagnitude (0, 0, pattern.rows[0].sample->getNumSamples()), 0.1f);
    editor.reset();
}

// The browser's folder on a drive that is not there when the window opens: the window's save still names it,
// and where it is back, a later restore lists it.
TEST_F (RestoredStateSave, AFolderMissingWhenTheWindowOpensIsSavedAgainAndListedOnceItIsBack)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    // Only away_ itself exists, so two levels are missing here. The createDirectory further down
    // makes both at once.
    const auto unmounted = away_.getChildFile ("unmounted").getChildFile ("samples");
    auto tree = treeOf (state_);
    // A ValueTree is a handle to shared data, so setting the property on the child changes the
    // tree that blockOf writes next.
    tree.getChildWithName ("ui").setProperty ("loadedFolder", unmounted.getFullPathName(), nullptr);
    const auto state = blockOf (tree);

    const auto openAndClose = [] (TX5AudioProcessor& processor, const std::function<void (RootComponent&)>& check)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->addToDesktop (0);
        auto* root = static_cast<TX5AudioProcessorEditor&> (*editor).getRootComponent();
        ASSERT_NE (root, nullptr);
        // The restored folder is applied as the window starts up, so the check must wait for it. A
        // failing ASSERT returns from the lambda only, and the editor is still destroyed on the
        // way out.
        ASSERT_TRUE (pumpUntil ([root] { return root->isUiStateReady(); }));
        check (*root);
        editor.reset();
    };

    juce::MemoryBlock saved;
    {
        TX5AudioProcessor processor;
        prepare (processor);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        openAndClose (processor, [] (RootComponent&) {});
        // Saved after the window has come and gone, so the block shows whatever the window left
        // behind about the folder it could not find.
        processor.getStateInformation (saved);
    }
    EXPECT_EQ (treeOf (saved).getChildWithName ("ui").getProperty ("loadedFolder").toString(), unmounted.getFullPathName());

    ASSERT_TRUE (unmounted.createDirectory());
    ASSERT_TRUE (test::writeAudioFile (unmounted.getChildFile ("clap.wav"), test::makeSine (500.0, sampleRate, 0.2, 2), sampleRate));
    TX5AudioProcessor processor;
    prepare (processor);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    openAndClose (processor, [&unmounted] (RootComponent& root)
    {
        auto& browser = *dynamic_cast<SampleBrowserPage*> (root.getPage (RootComponent::browserPage));
        EXPECT_EQ (browser.getCurrentFolder(), unmounted);
    });
}

// A "midi" child of ten thousand entries for one note (and a second note naming the same file): the last
// entry counts, and the file is decoded once.
TEST_F (RestoredStateSave, ManyMidiEntriesForOneNoteDecodeTheLastOnceInBoundedTime)
{
    auto tree = treeOf (state_);
    auto midi = tree.getChildWithName ("midi");
    midi.removeAllChildren (nullptr);
    // Only the entry with i == 9999 is locked, so a locked slot 64 proves that the last of the ten
    // thousand won and not the first.
    for (int i = 0; i < 10000; ++i)
        midi.appendChild (juce::ValueTree ("slot", { { "note", 64 }, { "file", snare_.getFullPathName() },
                                                     { "sampleRate", sampleRate }, { "locked", i == 9999 } }), nullptr);
    midi.appendChild (juce::ValueTree ("slot", { { "note", 65 }, { "file", snare_.getFullPathName() } }), nullptr);

    TX5AudioProcessor processor;
    prepare (processor);
    test::LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    const auto block = blockOf (tree);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (10));

    // 10000 entries for note 64 and one for note 65. They come down to two restored slots, and as
    // both name the snare, to one decode.
    EXPECT_TRUE (log.contains ("[midi-binding] 10001 entries, only the last"));
    EXPECT_TRUE (log.contains ("[midi-binding] restored=2 failed=0 decoded=1"));
    EXPECT_EQ (log.count ("[MidiMapping] Restored slot"), 2);
    EXPECT_TRUE (processor.getMidiMapping()->getSlot (64).locked) << "the last entry of the note";
    // Compares the pointers, not the samples: both notes must share the one decoded buffer.
    EXPECT_EQ (processor.getMidiMapping()->getSlot (64).buffer, processor.getMidiMapping()->getSlot (65).buffer);
    EXPECT_GT (peakOfNote (processor, 65), 0.1f);
}

// A preset or an undo in the host, in an instance where the slot's sample has an edit: the pad plays the edit
// and keeps the sample's path.
TEST_F (RestoredStateSave, ALiveInstanceRestoringMidiPutsTheEditOnThePad)
{
    TX5AudioProcessor processor;
    prepare (processor);
    const auto edited = folder_.getChildFile ("kick_edit.wav");
    // 4410 samples against the 8820 of the kick (0.2 s at 44100 Hz), and a constant 0.25 instead
    // of a sine, so length and level both tell which audio is on the pad.
    juce::AudioBuffer<float> edit (2, 4410);
    edit.clear();
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (edit.getWritePointer (c), 0.25f, edit.getNumSamples());
    ASSERT_TRUE (test::writeAudioFile (edited, edit, sampleRate));
    // Registered before the state is set, because the restore itself has to find the edit.
    processor.getEditedSamples().set (kick_, edited);

    processor.setStateInformation (state_.getData(), (int) state_.getSize());
    const auto slot = processor.getMidiMapping()->getSlot (60);
    EXPECT_EQ (slot.file, kick_);
    ASSERT_NE (slot.buffer, nullptr);
    EXPECT_EQ (slot.buffer->getNumSamples(), 4410);
    EXPECT_NEAR (slot.buffer->getSample (0, 100), 0.25f, 1.0e-3f);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // Note 60 comes first in the saved child. Naming the edit here would make the project lose
    // track of the original sample.
    EXPECT_EQ (treeOf (saved).getChildWithName ("midi").getChild (0)["file"].toString(), kick_.getFullPathName());
}

// A pad decode still running when the window closes lands with the edit, as it would with the window open.
TEST_F (RestoredStateSave, APadDecodeInFlightWhenTheWindowClosesLandsWithTheEdit)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    TX5AudioProcessor processor;
    prepare (processor);
    const auto edited = folder_.getChildFile ("snare_edit.wav");
    juce::AudioBuffer<float> edit (2, 2205);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (edit.getWritePointer (c), 0.5f, edit.getNumSamples());
    ASSERT_TRUE (test::writeAudioFile (edited, edit, sampleRate));
    processor.getEditedSamples().set (snare_, edited);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->addToDesktop (0);
    auto* midi = processor.getMidiMapping();
    // The note is assigned at once while the audio follows later, which is why the buffer is
    // awaited below. The service belongs to the processor, so the pointer stays good after the
    // editor is gone.
    const auto note = midi->registerSampleAtNextFreeNote (snare_);
    ASSERT_GE (note, 0);
    editor.reset(); // in the same turn: nothing has landed yet

    ASSERT_TRUE (pumpUntil ([&] { return midi->getSlot (note).buffer != nullptr; }));
    EXPECT_EQ (midi->getSlot (note).buffer->getNumSamples(), 2205);
    EXPECT_NEAR (midi->getSlot (note).buffer->getSample (1, 100), 0.5f, 1.0e-3f);
}

// One bad factor per case: either the samples or the gain are not finite. The name becomes part of
// the test's name, so it may hold only letters, digits and underscores.
struct NonFiniteCase
{
    const char* name;
    float sample;
    float gain;
};

class NonFiniteOutput : public ::testing::TestWithParam<NonFiniteCase>
{
};

// Whatever a voice gives (here a sound of NaN or infinity, or an infinite gain), the host gets
// finite numbers, the line is written off the audio thread, and the next sound plays.
TEST_P (NonFiniteOutput, IsSilencedAndLoggedOffTheAudioThread)
{
    TX5AudioProcessor processor;
    prepare (processor);
    test::LogCapture log;
    // Four blocks long, so both blocks rendered below are filled with bad audio and the log must
    // count exactly two.
    auto bad = std::make_shared<juce::AudioBuffer<float>> (2, 4 * blockSize);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (bad->getWritePointer (c), GetParam().sample, bad->getNumSamples());
    processor.getMidiMapping()->playBufferDirect (bad, sampleRate, GetParam().gain, false);

    juce::MidiBuffer none;
    for (int block = 0; block < 2; ++block)
    {
        juce::AudioBuffer<float> out (2, blockSize);
        processor.processBlock (out, none);
        // Looks at each sample because a peak would not do: std::max (peak, NaN) keeps the old
        // peak, and a NaN would go unnoticed.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << c << "," << i;
    }
    // Must come before any message is pumped; only then does an empty log show that processBlock
    // did not write the line itself.
    EXPECT_FALSE (log.contains ("Output was not finite")) << "not from the audio block";
    ASSERT_TRUE (pumpUntil ([&] { return log.contains ("[TX5AudioProcessor] Output was not finite: 2 block(s) silenced"); }));

    // Two of the four bad blocks are still unplayed. The voices are stopped and given one block to
    // end in, so that the good sound is measured alone.
    processor.getMidiMapping()->stopAllVoices();
    juce::AudioBuffer<float> flush (2, blockSize);
    processor.processBlock (flush, none);
    auto good = std::make_shared<juce::AudioBuffer<float>> (test::makeSine (440.0, sampleRate, 0.1, 2));
    processor.getMidiMapping()->playBufferDirect (good, sampleRate, 1.0f, false);
    juce::AudioBuffer<float> out (2, blockSize);
    processor.processBlock (out, none);
    EXPECT_GT (peakOf (out), 0.1f);
}

// The last case starts from a finite 0.5, and 0.5 times infinity is infinite, so there the gain
// alone spoils the output.
INSTANTIATE_TEST_SUITE_P (Voices, NonFiniteOutput,
                          ::testing::Values (NonFiniteCase { "nan", std::numeric_limits<float>::quiet_NaN(), 1.0f },
                                             NonFiniteCase { "infinity", std::numeric_limits<float>::infinity(), 1.0f },
                                             NonFiniteCase { "infiniteGain", 0.5f, std::numeric_limits<float>::infinity() }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tx5
