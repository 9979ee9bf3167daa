/*
 * Checks what happens when edited audio is handed back to the browser page. Tests load a folder of
 * short samples, pass a buffer and the sample's path to updateSampleAudio, and then compare the
 * file on disk, the page's record of edits, the tile and the log. Edits are recorded against the
 * original sample, so a later edit replaces the earlier one in that record while both files stay
 * on disk. The log capture has to exist before the call whose messages it checks.
 */
#include "BrowserPageTestSupport.h"

#include "audio/SamplePreviewCache.h"
#include "core/platform/UserFolders.h"
#include "support/LogCapture.h"

namespace tx5
{
namespace
{

using SampleBrowserEdits = test::BrowserPageFixture;

// Each channel gets a constant level of its own, level times the channel number from one, so
// swapped or merged channels show up. With level 0.25 and two channels the values are 0.25 and
// 0.5.
juce::AudioBuffer<float> editedAudio (int channels, int samples, float level)
{
    juce::AudioBuffer<float> audio (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (audio.getWritePointer (c), level * (float) (c + 1), samples);
    return audio;
}

TEST_F (SampleBrowserEdits, AnEditIsWrittenAsANewFileThatStandsInForTheSample)
{
    const auto folder = test::makeOneShotFolder ("edits", 3);
    loadAndWait (folder, 3, true);
    const auto original = page_->getAllFiles()[1];
    const auto originalBytes = original.getSize();

    test::LogCapture log;
    page_->updateSampleAudio (1, editedAudio (2, 2205, 0.25f), original.getFullPathName());
    const auto edited = page_->getEditedFile (1);
    ASSERT_TRUE (edited.existsAsFile());
    EXPECT_EQ (edited.getParentDirectory(), getPrivateTempFolder().getChildFile ("TX5_EditedSamples"));
    EXPECT_TRUE (edited.getFileName().startsWith (original.getFileNameWithoutExtension() + "_edited_"));
    EXPECT_TRUE (edited.hasFileExtension ("wav"));
    EXPECT_EQ (original.getSize(), originalBytes); // the sample's own file is never written

    juce::AudioBuffer<float> readBack;
    double rate = 0.0;
    ASSERT_TRUE (test::readAudioFile (edited, readBack, rate));
    EXPECT_EQ (rate, 44100.0);
    EXPECT_EQ (readBack.getNumChannels(), 2);
    EXPECT_EQ (readBack.getNumSamples(), 2205);
    // Channel 1 was filled with 0.25 * 2 = 0.5. The tolerance leaves room for 16-bit rounding,
    // whose step is about 0.00003.
    EXPECT_NEAR (readBack.getSample (1, 100), 0.5f, 1.0e-3f);
    // The reader takes over the raw stream, hence release(); the true argument makes JUCE delete
    // the stream if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (edited.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 16u);

    ASSERT_NE (page_->getPreviewCache(), nullptr);
    EXPECT_TRUE (page_->getPreviewCache()->isCached (edited));
    // Tiles are found by their position in the filtered order, while the edit names the sample by
    // its index, so the position has to be looked up.
    const int local = page_->getFilteredIndices().indexOf (1); // the first batch
    const auto* tile = page_->getTile (local);
    ASSERT_NE (tile, nullptr);
    EXPECT_EQ (tile->getDisplayFile(), edited);
    EXPECT_TRUE (log.contains ("[AUDIO] [SampleBrowser] Updated visible tile display (local=" + juce::String (local)
                               + ") for sample index 1"));
    EXPECT_TRUE (log.contains ("[AUDIO] [SampleBrowser] Sample update completed successfully"));

    // A second edit writes a second file; the tile and the map take the later one, the earlier stays on disk.
    juce::Thread::sleep (2); // the names differ by their millisecond stamp
    // The original's path is passed again, not that of the first edit, because the original is
    // what identifies the sample.
    page_->updateSampleAudio (1, editedAudio (1, 1000, 0.1f), original.getFullPathName());
    const auto later = page_->getEditedFile (1);
    EXPECT_NE (later, edited);
    EXPECT_TRUE (edited.existsAsFile());
    EXPECT_EQ (page_->getTile (local)->getDisplayFile(), later);
}

TEST_F (SampleBrowserEdits, AnEditKeepsTheRateOfTheSampleTheEditorOpened)
{
    const auto folder = test::makeOneShotFolder ("edit_rates", 2);
    loadAndWait (folder, 2, true);
    const auto original = page_->getAllFiles()[0];
    // The file is rewritten at 48 kHz after the load. 0.05 s at that rate is 2400 samples, the
    // length of the edit below; written at 44.1 kHz, the edit would last about 54 ms instead of
    // 50.
    test::writeAudioFile (original, test::makeSine (220.0, 48000.0, 0.05, 1, 0.6f), 48000.0);

    // An unreadable or absent file gives 0.0, so a failed edit shows up as a wrong rate.
    const auto rateOf = [] (const juce::File& file)
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        return test::readAudioFile (file, audio, rate) ? rate : 0.0;
    };
    page_->updateSampleAudio (0, editedAudio (1, 2400, 0.25f), original.getFullPathName());
    EXPECT_EQ (rateOf (page_->getEditedFile (0)), 48000.0) << "a 48 kHz sample must not come back slowed to 44.1 kHz";
}

// The path names the sample, the index only where it was listed: a hand-back without a path is refused,
// whatever its index; one with a path lands on that sample, whatever its index.
TEST_F (SampleBrowserEdits, AHandBackLandsByItsPathAndWithoutOneChangesNothing)
{
    loadAndWait (test::makeOneShotFolder ("edits_paths", 2), 2, true);
    const auto sample = page_->getAllFiles()[1];
    struct PathCase
    {
        int index;
        juce::String path;
        bool lands;
    };
    // With two samples loaded, 0 and 1 are valid indices, yet an empty or relative path is refused
    // even with them. The last two rows use indices outside the list and still land through the
    // full path.
    const PathCase cases[] = {
        { 1, {}, false },
        { 0, "x.wav", false },
        { -1, "not/absolute.wav", false },
        { -1, sample.getFullPathName(), true },
        { 99, sample.getFullPathName(), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path + " at " + juce::String (c.index));
        // The fifth case starts with the fourth's edit already recorded, so landing means a
        // changed entry, not merely an existing one.
        const auto before = page_->getEditedSamples().find (sample);
        test::LogCapture log;
        page_->updateSampleAudio (c.index, editedAudio (2, 100, 0.2f), c.path);
        const auto after = page_->getEditedSamples().find (sample);
        EXPECT_EQ (after != before && after.existsAsFile(), c.lands);
        EXPECT_EQ (log.contains ("[FAILED] [SampleBrowser] Invalid sample path: " + c.path), ! c.lands);
        // Sample 0 must stay unedited, even in the case that passes index 0.
        EXPECT_EQ (page_->getEditedFile (0), juce::File());
        juce::Thread::sleep (2); // edited names differ by their millisecond stamp
    }
}

TEST_F (SampleBrowserEdits, AnUnwritableEditFolderLeavesTheSampleAsItWas)
{
    loadAndWait (test::makeOneShotFolder ("edits_blocked", 1), 1, true);
    const auto editFolder = getPrivateTempFolder().getChildFile ("TX5_EditedSamples");
    editFolder.deleteRecursively();
    // A plain file now holds the folder's name, so no edited file can be created beneath it.
    ASSERT_TRUE (editFolder.replaceWithText ("a file where the folder should be"));

    test::LogCapture log;
    page_->updateSampleAudio (0, editedAudio (2, 100, 0.2f), page_->getAllFiles()[0].getFullPathName());
    EXPECT_TRUE (log.contains ("[FAILED] [SampleBrowser] Failed to create output stream for: "));
    EXPECT_EQ (page_->getEditedFile (0), juce::File());
    EXPECT_FALSE (page_->getTile (0)->getDisplayFile().getFileName().contains ("_edited_"));
    // Left behind, this file would block later edits that use the same temporary folder.
    editFolder.deleteFile();
}

} // namespace
} // namespace tx5
