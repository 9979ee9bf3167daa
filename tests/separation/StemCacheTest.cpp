/*
 * Exercises the on-disk cache of separated stems with real files in temporary folders. A key made
 * from the song file and model name selects an entry folder, storing copies the audio files into
 * it, and lookups then find the drum and bass files by name. Other tests cover the check for
 * truncated files and the per-entry lock that makes a second user of the same key wait.
 */
#include "separation/StemCache.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tx5
{
namespace
{

// The exact hashes are pinned because the key names the entry folder: a different hash would no
// longer lead to entries already stored. Keys are not padded, so short text gives a short key.
TEST (StemCacheKey, HashesNameSizeTimeAndModel)
{
    EXPECT_EQ (StemCache::makeKey ("song.wav:1000:0:htdemucs.onnx"), "80dcf22fc8ef98f0");
    EXPECT_EQ (StemCache::makeKey ("abc"), "f4046");

    const auto song = test::makeTempFolder ("key").getChildFile ("song.wav");
    juce::MemoryBlock bytes (1000, true);
    ASSERT_TRUE (song.replaceWithData (bytes.getData(), bytes.getSize()));
    // JUCE refuses a modification time of exactly 0, so the test uses one second after 1970.
    ASSERT_TRUE (song.setLastModificationTime (juce::Time (1000)));
    // The first 1000 is the size in bytes and the second the modification time in milliseconds.
    // The folder is not part of the text, so moving a song keeps its key if name, size and time
    // stay the same.
    EXPECT_EQ (StemCache::makeKeyText (song, "htdemucs.onnx"), "song.wav:1000:1000:htdemucs.onnx");
}

// Writes a short but valid silent WAV file. It uses EXPECT because the fatal ASSERT macros work
// only in functions returning void.
juce::File touch (const juce::File& folder, const juce::String& name)
{
    const auto file = folder.getChildFile (name);
    EXPECT_TRUE (test::writeAudioFile (file, test::makeSilence (2, 10), 44100.0));
    return file;
}

// Every file name here contains both "Drum" and "Bass", so searching for the word alone could
// return the wrong stem. Only the ending tells them apart.
TEST (StemCacheStems, ExactProviderSuffixesWinOverTheSubstringRule)
{
    const auto folder = test::makeTempFolder ("stems");
    touch (folder, "Drum and Bass Mix_Bass.wav");
    const auto drums = touch (folder, "Drum and Bass Mix_Drums.wav");
    touch (folder, "Drum and Bass Mix_Other.wav");
    EXPECT_EQ (StemCache::findDrumStem (folder), drums);
    EXPECT_EQ (StemCache::findBassStem (folder), folder.getChildFile ("Drum and Bass Mix_Bass.wav"));
}

TEST (StemCacheStems, OlderNamesAreFoundByTheirWordsWavBeforeFlac)
{
    const auto folder = test::makeTempFolder ("older");
    const auto flac = folder.getChildFile ("a_drums.flac");
    ASSERT_TRUE (test::writeAudioFile (flac, test::makeSilence (2, 10), 44100.0, test::FixtureFormat::flac));
    EXPECT_EQ (StemCache::findDrumStem (folder), flac);
    // The WAV file takes over from the FLAC file found a moment ago, although "a_drums" comes
    // first alphabetically.
    const auto loop = touch (folder, "Drumloop.wav");
    EXPECT_EQ (StemCache::findDrumStem (folder), loop);
    touch (folder, "track_(bass)_.wav");
    EXPECT_EQ (StemCache::findBassStem (folder), folder.getChildFile ("track_(bass)_.wav"));
    // An empty folder gives a default File, which callers can use as the sign that nothing was
    // found.
    EXPECT_EQ (StemCache::findBassStem (test::makeTempFolder ("none")), juce::File());
    EXPECT_EQ (StemCache::listAudioFiles (folder).getLast(), flac);
}

TEST (StemCacheStems, AnInterruptedCopyIsNotAComplete)
{
    const auto folder = test::makeTempFolder ("complete");
    const auto good = folder.getChildFile ("good.wav");
    ASSERT_TRUE (test::writeAudioFile (good, test::makeNoiseBursts ({ 0.0 }, 0.5, 44100.0, 0.5, 2), 44100.0));
    EXPECT_TRUE (StemCache::isCompleteWav (good));

    juce::MemoryBlock data;
    ASSERT_TRUE (good.loadFileAsData (data));
    const auto cut = folder.getChildFile ("cut.wav");
    // Dropping the last 100 bytes leaves the header unchanged, so it still announces more audio
    // than the file holds.
    ASSERT_TRUE (cut.replaceWithData (data.getData(), data.getSize() - 100));
    EXPECT_FALSE (StemCache::isCompleteWav (cut));

    const auto text = folder.getChildFile ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("RIFF is not enough"));
    EXPECT_FALSE (StemCache::isCompleteWav (text));

    // Broken files are still listed, and a single one is enough to make the whole folder count as
    // incomplete.
    EXPECT_TRUE (StemCache::inspect (folder).audioFiles.size() == 3);
    EXPECT_FALSE (StemCache::inspect (folder).allComplete);
}

TEST (StemCacheStore, StagesTheEntryAndKeepsTheOlderEntrysOtherFiles)
{
    const StemCache cache (test::makeTempFolder ("cache_root"));
    const auto source = test::makeTempFolder ("separated");
    touch (source, "song_Drums.wav");
    touch (source, "song_Bass.wav");
    ASSERT_TRUE (source.getChildFile ("notes.txt").replaceWithText ("not audio"));

    // The older entry shares one stem with the new set and has one file that the new set lacks.
    const auto entry = cache.folderFor ("abc123");
    ASSERT_TRUE (entry.createDirectory());
    touch (entry, "song_Drums.wav");
    ASSERT_TRUE (entry.getChildFile ("808.json").replaceWithText ("{}"));

    // The result counts the audio files stored, so notes.txt is neither counted nor copied.
    EXPECT_EQ (cache.store ("abc123", source), 2);
    EXPECT_TRUE (entry.getChildFile ("song_Bass.wav").existsAsFile());
    EXPECT_TRUE (entry.getChildFile ("808.json").existsAsFile());
    EXPECT_FALSE (entry.getChildFile ("notes.txt").exists());
    // Only the entry and its lock stay in the root.
    const auto leftovers = cache.getRoot().findChildFiles (juce::File::findDirectories, false, "*");
    ASSERT_EQ (leftovers.size(), 1);
    EXPECT_EQ (leftovers[0], entry);
}

// The lock is held through a pointer so that it can be released in the middle of the test. The
// flag is atomic because one thread writes it while the other reads it.
TEST (StemCacheLock, SerialisesOneEntryAcrossThreads)
{
    const StemCache cache (test::makeTempFolder ("lock_root"));
    std::atomic<bool> acquired { false };
    std::unique_ptr<StemCache::ScopedEntryLock> held = std::make_unique<StemCache::ScopedEntryLock> (cache, "k");
    std::thread other ([&] {
        const StemCache::ScopedEntryLock lock (cache, "k");
        acquired = true;
    });
    juce::Thread::sleep (50);
    EXPECT_FALSE (acquired.load());
    {
        // Another key must be free while "k" is still held. If all entries shared one lock, this
        // line would wait forever.
        const StemCache::ScopedEntryLock unrelated (cache, "another");
    }
    // Release comes before join, since the other thread cannot finish until it gets the lock.
    held.reset();
    other.join();
    EXPECT_TRUE (acquired.load());
}

} // namespace
} // namespace tx5
