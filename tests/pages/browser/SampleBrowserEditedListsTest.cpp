#include "DrumLibraryTestSupport.h"

#include "audio/SamplePreviewCache.h"
#include "core/AudioDeviceService.h"
#include "core/midi/MidiMappingService.h"
#include "pages/browser/BrowserSequencerRows.h"
#include "support/SyntheticMouse.h"

namespace tx5
{
namespace
{

using test::pumpUntil;

/** A page whose preview the test renders itself (an "audio" service without a device), with one sample of
    its first folder edited: constant levels, 0.25 left and 0.5 right, unlike any one-shot's sine. */
class SampleBrowserEditedLists : public test::DrumLibraryFixture
{
protected:
    void SetUp() override
    {
        DrumLibraryFixture::SetUp();
        registry_.registerService ("audio", std::make_unique<AudioDeviceService>());
        page_->getMasterMixer().prepareToPlay (blockSize, 44100.0);
        auto dialogs = scriptedDialogs();
        dialogs.showInformation = [] (const juce::String&, const juce::String&) {};
        page_->setLibraryDialogs (std::move (dialogs));
    }

    /** Loads the folder (instantly, as a host's state restore does) and waits until the preview cache holds
        every file. */
    void loadCached (const juce::File& folder, bool instant = false)
    {
        loadAndWait (folder, 3, instant);
        ASSERT_TRUE (pumpUntil ([this] {
            for (const auto& file : page_->getAllFiles())
                if (! page_->getPreviewCache()->isCached (file))
                    return false;
            return true;
        }));
    }

    void editSample (int index)
    {
        edit_.setSize (2, 2205);
        edit_.clear();
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (edit_.getWritePointer (c), 0.25f * (float) (c + 1), edit_.getNumSamples());
        page_->updateSampleAudio (index, edit_, page_->getAllFiles()[index].getFullPathName());
        edited_ = page_->getEditedFile (index);
        ASSERT_TRUE (edited_.existsAsFile());
    }

    SampleBrowserPage::Tile* tileOf (const juce::File& sample) const
    {
        for (int i = 0; i < page_->getNumTiles(); ++i)
            if (auto* tile = page_->getTile (i); tile->file_ == sample)
                return tile;
        return nullptr;
    }

    /** A click on the sample's tile, and the first block the preview renders then. */
    juce::AudioBuffer<float> playTileOf (const juce::File& sample)
    {
        auto* tile = tileOf (sample);
        EXPECT_NE (tile, nullptr) << sample.getFullPathName();
        if (tile == nullptr)
            return {};
        test::click (*tile, tile->getLocalBounds().getCentre());
        juce::AudioBuffer<float> out (2, blockSize);
        out.clear();
        juce::AudioSourceChannelInfo info (&out, 0, blockSize);
        page_->getMasterMixer().getNextAudioBlock (info);
        return out;
    }

    /** Fails unless the block is the start of the audio at that gain (a mono source plays on both channels). */
    static void expectPlays (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& audio, const char* what,
                             float gain = 1.0f)
    {
        ASSERT_EQ (out.getNumSamples(), blockSize) << what;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; i += 31)
                ASSERT_NEAR (out.getSample (c, i), gain * audio.getSample (juce::jmin (c, audio.getNumChannels() - 1), i), 1.0e-3f)
                    << what << ": channel " << c << ", sample " << i;
    }

    static juce::AudioBuffer<float> decoded (const juce::File& file)
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        EXPECT_TRUE (test::readAudioFile (file, audio, rate)) << file.getFullPathName();
        return audio;
    }

    /** Exports the sample alone with "Export Selected" (or "Export to Library") and returns the copy's bytes. */
    juce::MemoryBlock exportedBytesOf (const juce::File& sample, const juce::String& targetName, bool toLibrary = false)
    {
        const auto target = test::makeTempFolder (targetName);
        page_->clearSelection();
        page_->setTileSelected (page_->getAllFiles().indexOf (sample), true);
        if (toLibrary)
            page_->exportToLibrary (target, "Kit");
        else
            page_->exportSamplesTo (target, "Sample_");
        juce::MemoryBlock bytes;
        const auto copies = target.findChildFiles (juce::File::findFiles, true);
        EXPECT_EQ (copies.size(), 1) << targetName;
        if (copies.size() == 1)
            copies.getFirst().loadFileAsData (bytes);
        return bytes;
    }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    static constexpr int blockSize = 512;
    juce::AudioBuffer<float> edit_;
    juce::File edited_;
};

TEST_F (SampleBrowserEditedLists, AnEditStaysWithItsSampleThroughOtherListsAndNoOtherFileTakesIt)
{
    const auto first = test::makeOneShotFolder ("edited_first", 3);
    const auto second = test::makeOneShotFolder ("edited_second", 3);
    loadCached (first);
    const int index = 1;
    const auto sample = page_->getAllFiles()[index];
    editSample (index);

    // Another folder: the file at that index, like every other, shows, plays and exports itself.
    loadCached (second);
    const auto other = page_->getAllFiles()[index];
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (page_->getEditedFile (i), juce::File()) << i;
        ASSERT_NE (tileOf (page_->getAllFiles()[i]), nullptr);
        EXPECT_EQ (tileOf (page_->getAllFiles()[i])->getDisplayFile(), page_->getAllFiles()[i]) << i;
    }
    expectPlays (playTileOf (other), decoded (other), "the other folder's file");
    EXPECT_EQ (exportedBytesOf (other, "edited_other_export"), bytesOf (other));

    // The first folder again, loaded at once as a host's state restore loads it, and after the drum library.
    for (const bool throughLibrary : { false, true })
    {
        SCOPED_TRACE (throughLibrary ? "library and back" : "loaded again");
        if (throughLibrary)
        {
            page_->toggleLibraryMode();
            ASSERT_TRUE (page_->isLibraryMode());
            EXPECT_EQ (page_->getAllFiles().size(), 0);
            page_->toggleLibraryMode();
            ASSERT_FALSE (page_->isLibraryMode());
        }
        else
        {
            loadCached (first, true);
        }
        const auto at = page_->getAllFiles().indexOf (sample);
        ASSERT_GE (at, 0);
        EXPECT_EQ (page_->getEditedFile (at), edited_);
        ASSERT_NE (tileOf (sample), nullptr);
        EXPECT_EQ (tileOf (sample)->getDisplayFile(), edited_);
        expectPlays (playTileOf (sample), edit_, "the edited sample");
        EXPECT_EQ (exportedBytesOf (sample, throughLibrary ? "edited_back_export" : "edited_again_export"), bytesOf (edited_));
    }
}

// The editor opened a sample at some index; before its edit comes back, the list changed (a library scan
// landed, a host restore loaded another folder). The edit lands on its own sample and on no file that sits at
// that index now.
TEST_F (SampleBrowserEditedLists, AHandBackAfterTheListChangedLandsOnItsOwnSampleAndNoOther)
{
    struct ChangeCase
    {
        const char* name;
        bool sampleStillListed;
    };
    const ChangeCase cases[] = {
        { "another folder listed meanwhile", false },
        { "the sample listed at another index", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::String tag = c.sampleStillListed ? "listed" : "unlisted";
        const auto first = test::makeOneShotFolder ("handback_first_" + tag, 3);
        const auto second = test::makeOneShotFolder ("handback_second_" + tag, 3);
        loadCached (first);
        const auto sample = page_->getAllFiles()[0];
        loadCached (c.sampleStillListed ? first : second, true);
        const int listedAt = page_->getAllFiles().indexOf (sample);
        ASSERT_EQ (listedAt >= 0, c.sampleStillListed);
        const int staleIndex = (listedAt + 1) % page_->getAllFiles().size(); // another file sits there now
        const auto bystander = page_->getAllFiles()[staleIndex];

        edit_ = decoded (sample);
        edit_.applyGain (0.5f);
        page_->updateSampleAudio (staleIndex, edit_, sample.getFullPathName());
        const auto edited = page_->getEditedSamples().find (sample);
        ASSERT_TRUE (edited.existsAsFile());
        for (int i = 0; i < page_->getAllFiles().size(); ++i)
        {
            const auto& file = page_->getAllFiles()[i];
            EXPECT_EQ (page_->getEditedFile (i), file == sample ? edited : juce::File()) << i;
            ASSERT_NE (tileOf (file), nullptr);
            EXPECT_EQ (tileOf (file)->getDisplayFile(), file == sample ? edited : file) << i;
        }
        expectPlays (playTileOf (bystander), decoded (bystander), "the file at the stale index");
        EXPECT_EQ (exportedBytesOf (bystander, "handback_bystander_" + tag), bytesOf (bystander));

        // Listed (again): the sample shows, plays and exports its edit.
        if (! c.sampleStillListed)
            loadCached (first);
        ASSERT_NE (tileOf (sample), nullptr);
        EXPECT_EQ (tileOf (sample)->getDisplayFile(), edited);
        expectPlays (playTileOf (sample), edit_, "the edited sample");
        EXPECT_EQ (exportedBytesOf (sample, "handback_sample_" + tag), bytesOf (edited));
    }
}

enum class MoveWay
{
    moveCommand,
    dropOnFolder
};

class SampleBrowserEditedMoves : public SampleBrowserEditedLists, public ::testing::WithParamInterface<MoveWay>
{
};

TEST_P (SampleBrowserEditedMoves, AMovedSampleTakesItsEditToItsNewPath)
{
    const auto folder = test::makeOneShotFolder ("edited_move_from", 3);
    const auto destination = test::makeTempFolder ("edited_move_to");
    loadCached (folder);
    const int index = 2;
    const auto sample = page_->getAllFiles()[index];
    editSample (index);

    const auto moved = destination.getChildFile (sample.getFileName());
    if (GetParam() == MoveWay::moveCommand)
    {
        // The list keeps the sample at its index, under its new path, with its edit.
        page_->moveSamplesToFolder ({ index }, destination);
        ASSERT_EQ (page_->getAllFiles()[index], moved);
        EXPECT_EQ (page_->getEditedFile (index), edited_);
        EXPECT_EQ (exportedBytesOf (moved, "edited_moved_export"), bytesOf (edited_));
    }
    else
    {
        // A drop on the tree reloads the folder it came from.
        page_->handleFilesDroppedOnFolder ({ sample.getFullPathName() }, destination, true);
        ASSERT_TRUE (pumpUntil ([this] { return page_->getAllFiles().size() == 2 && ! page_->isProgressiveBuildActive(); }));
    }
    ASSERT_TRUE (moved.existsAsFile());
    ASSERT_FALSE (sample.exists());

    // A new file at the old path (a copy of the one-shot) is another sample; the moved one keeps its edit in
    // its new folder.
    ASSERT_TRUE (moved.copyFileTo (sample));
    loadCached (folder);
    EXPECT_EQ (page_->getEditedFile (page_->getAllFiles().indexOf (sample)), juce::File());
    expectPlays (playTileOf (sample), decoded (sample), "the new file at the old path");

    loadAndWait (destination, 1);
    EXPECT_EQ (page_->getEditedFile (0), edited_);
    ASSERT_NE (tileOf (moved), nullptr);
    EXPECT_EQ (tileOf (moved)->getDisplayFile(), edited_);
    expectPlays (playTileOf (moved), edit_, "the moved sample");
}

INSTANTIATE_TEST_SUITE_P (Ways, SampleBrowserEditedMoves, ::testing::Values (MoveWay::moveCommand, MoveWay::dropOnFolder),
                          [] (const auto& info) { return info.param == MoveWay::moveCommand ? "MoveCommand" : "DropOnFolder"; });

/** The edited page with MIDI pads, and an edit that differs at every sample: a stereo ramp, rising on the left
    and falling on the right. */
class SampleBrowserEditedSounds : public SampleBrowserEditedLists
{
protected:
    void SetUp() override
    {
        registry_.registerService ("midi.mapping", std::make_unique<MidiMappingService> (&bus_));
        midi_ = registry_.getAs<MidiMappingService> ("midi.mapping");
        midi_->initialise();
        SampleBrowserEditedLists::SetUp();
    }

    void TearDown() override
    {
        SampleBrowserEditedLists::TearDown(); // the page goes before the service
        midi_->shutdown();
    }

    void editWithRamp (int index)
    {
        edit_.setSize (2, rampLength);
        for (int i = 0; i < rampLength; ++i)
        {
            edit_.setSample (0, i, 0.8f * (float) i / (float) rampLength);
            edit_.setSample (1, i, -0.6f * (float) i / (float) rampLength);
        }
        page_->updateSampleAudio (index, edit_, page_->getAllFiles()[index].getFullPathName());
        edited_ = page_->getEditedFile (index);
        ASSERT_TRUE (edited_.existsAsFile());
    }

    static void expectSameStart (const juce::AudioBuffer<float>& played, const juce::AudioBuffer<float>& audio, const char* what)
    {
        ASSERT_EQ (played.getNumSamples(), audio.getNumSamples()) << what;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); i += 97)
                ASSERT_NEAR (played.getSample (c, i), audio.getSample (c, i), 1.0e-3f) << what << ": channel " << c << ", sample " << i;
    }

    static constexpr int rampLength = 4000;
    MidiMappingService* midi_ = nullptr;
};

enum class SoundChange
{
    trim,
    undoTrim,
    replaceOriginal
};

class SampleBrowserEditedChanges : public SampleBrowserEditedSounds, public ::testing::WithParamInterface<SoundChange>
{
};

TEST_P (SampleBrowserEditedChanges, TheTileAClickAndBothExportsAgreeOnTheSoundAfterIt)
{
    const auto folder = test::makeOneShotFolder ("edited_change", 3);
    loadCached (folder);
    const int index = 1;
    const auto sample = page_->getAllFiles()[index];
    const auto sampleBytes = bytesOf (sample);
    editWithRamp (index);

    auto sound = edited_;
    juce::AudioBuffer<float> expected;
    if (GetParam() == SoundChange::replaceOriginal)
    {
        const auto variation = test::makeTempFolder ("edited_change_variation").getChildFile ("variation.wav");
        ASSERT_TRUE (test::writeAudioFile (variation, test::makeSine (330.0, 44100.0, 0.2, 2, 0.7f), 44100.0));
        ASSERT_TRUE (page_->replaceOriginalWithVariation (variation, sample, index));
        EXPECT_EQ (page_->getEditedFile (index), juce::File()) << "the variation is the sample's sound now";
        sound = sample;
        expected = decoded (sample);
    }
    else
    {
        // The handles sit on the edit's waveform: the edit is trimmed, the user's file is not rewritten.
        ASSERT_NE (tileOf (sample), nullptr);
        tileOf (sample)->setTrimRange (0.5f, 1.0f);
        page_->applyTrim (index);
        ASSERT_TRUE (pumpUntil ([&] { return ! page_->isTrimRunning (sample); }, 30000)) << "the trim runs on a worker";
        EXPECT_EQ (bytesOf (sample), sampleBytes);
        EXPECT_TRUE (page_->hasTrimBackup (sample));
        expected = decoded (edited_);
        ASSERT_EQ (expected.getNumSamples(), rampLength / 2);
        EXPECT_NEAR (expected.getSample (0, 0), edit_.getSample (0, rampLength / 2), 1.0e-3f);
        if (GetParam() == SoundChange::undoTrim)
        {
            page_->undoTrim (index);
            ASSERT_TRUE (pumpUntil ([&] { return ! page_->isTrimRunning (sample); }, 30000)) << "the undo runs on a worker";
            EXPECT_FALSE (page_->hasTrimBackup (sample));
            EXPECT_EQ (bytesOf (sample), sampleBytes);
            expected = edit_;
            expectSameStart (decoded (edited_), edit_, "the edit put back");
        }
    }

    EXPECT_EQ (page_->getEditedFile (index), GetParam() == SoundChange::replaceOriginal ? juce::File() : edited_);
    ASSERT_NE (tileOf (sample), nullptr);
    EXPECT_EQ (tileOf (sample)->getDisplayFile(), sound);
    ASSERT_TRUE (pumpUntil ([&] { return page_->getPreviewCache()->isCached (sound); }));
    expectPlays (playTileOf (sample), expected, "a click");
    EXPECT_EQ (exportedBytesOf (sample, "edited_change_selected"), bytesOf (sound));
    EXPECT_EQ (exportedBytesOf (sample, "edited_change_library", true), bytesOf (sound));
}

INSTANTIATE_TEST_SUITE_P (Changes, SampleBrowserEditedChanges,
                          ::testing::Values (SoundChange::trim, SoundChange::undoTrim, SoundChange::replaceOriginal),
                          [] (const auto& info)
                          {
                              return info.param == SoundChange::trim       ? "Trim"
                                     : info.param == SoundChange::undoTrim ? "UndoTrim"
                                                                           : "ReplaceOriginal";
                          });

TEST_F (SampleBrowserEditedSounds, PadsRowsAndTheHitPreviewPlayTheEditWhileEveryStoredPathIsTheSamples)
{
    const auto folder = test::makeOneShotFolder ("edited_sounds", 3);
    loadCached (folder);
    const int index = 0;
    const auto sample = page_->getAllFiles()[index];
    editWithRamp (index);

    // The sample's pad takes the edit at once, and again when the page maps its tiles anew.
    for (const bool listedAgain : { false, true })
    {
        SCOPED_TRACE (listedAgain ? "listed again" : "handed back");
        if (listedAgain)
            loadCached (folder, true);
        const auto note = midi_->getNoteForFile (sample);
        ASSERT_GE (note, 0);
        const auto slot = midi_->getSlot (note);
        EXPECT_EQ (slot.file, sample);
        ASSERT_NE (slot.buffer, nullptr);
        expectSameStart (*slot.buffer, edit_, "the pad");
    }

    // A tile dropped on a row, and Populate over a category only the sample is in.
    auto& sequencer = *page_->getStepSequencer();
    sequencer.setSize (800, 200);
    ASSERT_NE (tileOf (sample), nullptr);
    const juce::DragAndDropTarget::SourceDetails drop (tileOf (sample)->makeDragDescription(), tileOf (sample),
                                                      { 300, sequencer.rowHeaderBounds (1).getY() + 11 });
    ASSERT_TRUE (sequencer.isInterestedInDragSource (drop));
    sequencer.itemDragMove (drop);
    sequencer.itemDropped (drop);
    waitForAnalysisEnd();
    page_->eqWaveColorsByPath_.clear();
    page_->eqWaveColorsByPath_[sample.getFullPathName()] = juce::Colour (0xffff0066); // a kick's colour
    ASSERT_EQ (sequencer.getRowCategory (0), DrumCategory::Kick);
    sequencer.populateTracks();
    for (const int row : { 0, 1 })
    {
        EXPECT_EQ (sequencer.getRowFile (row), sample) << row;
        EXPECT_EQ (sequencer.getRowPlayFile (row), edited_) << row;
    }
    const auto pattern = buildSequencerPattern (sequencer, page_->getPreviewCache());
    for (const int row : { 0, 1 })
    {
        ASSERT_NE (pattern.rows[(size_t) row].sample, nullptr) << row;
        expectSameStart (*pattern.rows[(size_t) row].sample, edit_, "a row");
    }

    // The pattern dialog's hit preview of the kick (centred: each side at cos 45 degrees).
    page_->previewHitForCategory (DrumCategory::Kick, 0);
    juce::AudioBuffer<float> out (2, blockSize);
    out.clear();
    juce::AudioSourceChannelInfo info (&out, 0, blockSize);
    page_->getMasterMixer().getNextAudioBlock (info);
    expectPlays (out, edit_, "the hit preview", std::sqrt (0.5f));
}

} // namespace
} // namespace tx5
