#include "DrumLibraryTestSupport.h"

#include "core/DetachedJobs.h"
#include "pages/browser/EditedSamples.h"

namespace tx5
{
namespace
{

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::StringArray undoEntriesOf (const SampleBrowserPage::Tile& tile)
{
    juce::StringArray entries;
    const auto menu = tile.buildContextMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text.startsWith ("Undo Trim"))
            entries.add (it.getItem().text);
    return entries;
}

/** Two halves of constant level, so which part of the file a row plays shows in its first samples. */
juce::AudioBuffer<float> halves (float firstLevel, float secondLevel, int length = 22050)
{
    juce::AudioBuffer<float> audio (1, length);
    for (int i = 0; i < length; ++i)
        audio.setSample (0, i, i < length / 2 ? firstLevel : secondLevel);
    return audio;
}

/** A page on edits that outlive it, as an instance's edits outlive its plug-in window. */
class TrimFollowsEdits : public test::DrumLibraryFixture
{
protected:
    void SetUp() override
    {
        test::DrumLibraryFixture::SetUp();
        makePage();
    }

    void TearDown() override
    {
        test::DrumLibraryFixture::TearDown();
        waitForDetachedJobs (10000);
    }

    void makePage()
    {
        page_.reset();
        page_ = std::make_unique<SampleBrowserPage> (InstanceServices::fromLocator(), &edits_);
        page_->setSize (1200, 900);
        page_->setLibraryDialogs (scriptedDialogs());
    }

    SampleBrowserPage::Tile* tileOf (const juce::File& file) const
    {
        for (int i = 0; i < page_->getNumTiles(); ++i)
            if (auto* tile = page_->getTile (i); tile != nullptr && tile->file_ == file)
                return tile;
        return nullptr;
    }

    void trim (const juce::File& file, float start, float end)
    {
        auto* tile = tileOf (file);
        ASSERT_NE (tile, nullptr) << file.getFileName();
        tile->setTrimRange (start, end);
        page_->applyTrim (tile->index_);
        ASSERT_TRUE (test::pumpUntil ([&] { return ! page_->isTrimRunning (file); }, 30000));
    }

    void undo (const juce::File& file, SampleBrowserPage::TrimUndo which)
    {
        auto* tile = tileOf (file);
        ASSERT_NE (tile, nullptr) << file.getFileName();
        page_->undoTrim (tile->index_, which);
        ASSERT_TRUE (test::pumpUntil ([&] { return ! page_->isTrimRunning (file); }, 30000));
    }

    EditedSamples edits_;
};

TEST_F (TrimFollowsEdits, EachBackupIsOfferedForWhatItRestoresAndOutlivesThePage)
{
    const auto folder = test::makeTempFolder ("trimUnderEdit");
    const auto file = folder.getChildFile ("kick.wav");
    ASSERT_TRUE (test::writeAudioFile (file, test::makeSine (90.0, 44100.0, 0.5, 1, 0.6f), 44100.0));
    const auto original = bytesOf (file);
    loadLibraryAndWait (folder, 1);

    trim (file, 0.25f, 0.75f);
    const auto trimmed = bytesOf (file);
    ASSERT_NE (trimmed, original);
    EXPECT_EQ (undoEntriesOf (*tileOf (file)), juce::StringArray ("Undo Trim"));

    // The sample gets an edit: the tile sounds the edit, and its own file's trim is still there to undo.
    page_->updateSampleAudio (0, test::makeSine (180.0, 44100.0, 0.4, 1, 0.5f), file.getFullPathName());
    const auto edit = edits_.find (file);
    ASSERT_TRUE (edit.existsAsFile());
    EXPECT_EQ (undoEntriesOf (*tileOf (file)), juce::StringArray ("Undo Trim of Original File"));

    // Trimming now cuts the edit, which gets a backup of its own; both are offered.
    const auto editBytes = bytesOf (edit);
    trim (file, 0.5f, 1.0f);
    EXPECT_NE (bytesOf (edit), editBytes);
    EXPECT_EQ (bytesOf (file), trimmed) << "the sample's own file stays as it was";
    EXPECT_EQ (undoEntriesOf (*tileOf (file)), juce::StringArray ({ "Undo Trim", "Undo Trim of Original File" }));

    // The page goes (a plug-in window's close) and another comes on the same edits: nothing was lost.
    makePage();
    loadLibraryAndWait (folder, 1);
    EXPECT_EQ (undoEntriesOf (*tileOf (file)), juce::StringArray ({ "Undo Trim", "Undo Trim of Original File" }));

    undo (file, SampleBrowserPage::TrimUndo::original);
    EXPECT_EQ (bytesOf (file), original) << "byte for byte as before the first trim";
    EXPECT_EQ (edits_.find (file), edit) << "the edit still stands in for the sample";
    EXPECT_EQ (undoEntriesOf (*tileOf (file)), juce::StringArray ("Undo Trim"));

    undo (file, SampleBrowserPage::TrimUndo::sound);
    EXPECT_EQ (bytesOf (edit), editBytes);
    EXPECT_TRUE (undoEntriesOf (*tileOf (file)).isEmpty());
    EXPECT_TRUE (page_->getTrimBackups().empty());
}

// A row plays through a trim, its undo and a replace of its sample: the new sound reaches the audio source as
// soon as it is cached.
TEST_F (TrimFollowsEdits, ARowKeepsSoundingThroughATrimAnUndoAndAReplace)
{
    const auto folder = test::makeTempFolder ("rowTrim");
    const auto file = folder.getChildFile ("row.wav");
    ASSERT_TRUE (test::writeAudioFile (file, halves (0.5f, -0.5f), 44100.0));
    loadLibraryAndWait (folder, 1);

    auto& sequencer = *page_->getStepSequencer();
    sequencer.assignSampleToRow (0, file);
    sequencer.setStep (0, 0, true, false);
    ASSERT_TRUE (test::pumpUntil ([&] { return page_->getPreviewCache()->isCached (file); }));
    sequencer.setTempo (120.0); // a sync once the sound is cached

    constexpr int blockSize = 512;
    auto* engine = page_->getSequencerEngine();
    ASSERT_NE (engine, nullptr);
    engine->prepareToPlay (blockSize, 44100.0);
    engine->start();
    // The level of the first samples the row's trigger at step 0 plays.
    const auto level = [&]
    {
        engine->stop();
        engine->start();
        juce::AudioBuffer<float> out (2, blockSize);
        out.clear();
        juce::AudioSourceChannelInfo info (&out, 0, blockSize);
        engine->getNextAudioBlock (info);
        float sum = 0.0f;
        for (int i = 0; i < blockSize; ++i)
            sum += out.getSample (0, i);
        return sum / (float) blockSize;
    };
    ASSERT_GT (level(), 0.05f);

    trim (file, 0.5f, 1.0f);
    EXPECT_TRUE (test::pumpUntil ([&] { return level() < -0.05f; }, 5000)) << "the trimmed sound after the trim: " << level();

    undo (file, SampleBrowserPage::TrimUndo::sound);
    EXPECT_TRUE (test::pumpUntil ([&] { return level() > 0.05f; }, 5000)) << "the first half again after the undo: " << level();

    const auto variation = test::makeTempFolder ("rowVariation").getChildFile ("variation.wav");
    ASSERT_TRUE (test::writeAudioFile (variation, halves (-0.4f, -0.4f), 44100.0));
    ASSERT_TRUE (page_->replaceOriginalWithVariation (variation, file, 0));
    EXPECT_TRUE (test::pumpUntil ([&] { return level() < -0.05f; }, 5000)) << "the variation after the replace: " << level();
    engine->stop();
    engine->releaseResources();
}

} // namespace
} // namespace tx5
