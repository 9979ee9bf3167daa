/*
 * Names, locks, fills and examines the folders of a stem cache. makeKeyText and makeKey turn a
 * song and a model into a folder name, and ScopedEntryLock serialises the holders of one key.
 * store builds the new entry in a folder beside the old one and swaps them by renaming, while
 * inspect lists an entry's files and walks the chunks of each WAV to detect a truncated one.
 * Neither of them takes the lock itself.
 */
#include "separation/StemCache.h"

#include "core/FileUtils.h"
#include "core/platform/UserFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tx5
{

StemCache::StemCache (juce::File root) : root_ (std::move (root)) {}

StemCache StemCache::openDefault()
{
    return StemCache (getUserDataFolder().getChildFile ("stem_cache"));
}

juce::String StemCache::makeKeyText (const juce::File& song, const juce::String& modelFileName)
{
    // A changed size or modification time gives a new key, so an edited song misses its old entry.
    // The song's folder is not part of the text: copies with equal name, size and time share one
    // entry.
    return song.getFileName() + ":" + juce::String (song.getSize()) + ":"
           + juce::String (song.getLastModificationTime().toMilliseconds()) + ":" + modelFileName;
}

juce::String StemCache::makeKey (const juce::String& keyText)
{
    return juce::String::toHexString ((juce::int64) keyText.hashCode64());
}

StemCache::ScopedEntryLock::ScopedEntryLock (const StemCache& cache, const juce::String& key)
{
    cache.root_.createDirectory();
    // The lock file lies beside the entry, not in it, so it stays in place when store replaces the
    // entry's folder.
    const auto lockFile = cache.root_.getChildFile ("." + key + ".lock");
    // Close-on-exec matters because a flock lasts as long as a descriptor of the same open file
    // does; a program started meanwhile would otherwise inherit one and could keep the entry
    // locked.
    fd_ = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A signal can interrupt the wait, which is then started again.
    if (fd_ >= 0)
        while (::flock (fd_, LOCK_EX) != 0 && errno == EINTR)
        {
        }
}

StemCache::ScopedEntryLock::~ScopedEntryLock()
{
    if (fd_ >= 0)
        ::close (fd_); // releases the lock
}

juce::Array<juce::File> StemCache::listAudioFiles (const juce::File& folder)
{
    juce::Array<juce::File> result;
    for (const auto* pattern : { "*.wav", "*.flac" })
    {
        auto files = folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, pattern,
                                            juce::File::FollowSymlinks::no);
        // Directory order is unspecified; sorting makes the first match in findStem the same on
        // every run.
        files.sort();
        result.addArray (files);
    }
    return result;
}

juce::File StemCache::findStem (const juce::File& folder, const juce::String& stemName,
                                const juce::StringArray& fallbackWords)
{
    const auto files = listAudioFiles (folder);
    // The provider's own names first, so "Drum and Bass Mix_Bass.wav" is not taken for the drum stem.
    for (const auto& file : files)
        if (file.getFileNameWithoutExtension().endsWith ("_" + stemName))
            return file;
    for (const auto& file : files)
    {
        const auto name = file.getFileName().toLowerCase();
        // Only the file name is lower-cased, so the fallback words must be given in lower case.
        for (const auto& word : fallbackWords)
            if (name.contains (word))
                return file;
    }
    return {};
}

juce::File StemCache::findDrumStem (const juce::File& folder)
{
    return findStem (folder, "Drums", { "drum", "_(drums)_" });
}

juce::File StemCache::findBassStem (const juce::File& folder)
{
    return findStem (folder, "Bass", { "bass", "_(bass)_" });
}

bool StemCache::isCompleteWav (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    const auto fileSize = in.getTotalLength();
    char tag[4];
    if (in.read (tag, 4) != 4)
        return false;
    if (juce::String (tag, 4) == "RF64")
        return fileSize > 12; // 64-bit sizes live in ds64: beyond this cheap check
    if (juce::String (tag, 4) != "RIFF")
        return false;
    in.readInt(); // RIFF size
    if (in.read (tag, 4) != 4 || juce::String (tag, 4) != "WAVE")
        return false;

    // Goes on only while a whole 8-byte chunk header (tag and size) still fits in the file.
    while (in.getPosition() + 8 <= fileSize)
    {
        if (in.read (tag, 4) != 4)
            return false;
        // Through an unsigned type, so a size of 2 GB or more doesn't turn negative when widened.
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        const auto dataStart = in.getPosition();
        // With the data starting at byte 44 and a size of 1000, the file must hold at least 1044
        // bytes.
        if (juce::String (tag, 4) == "data")
            return dataStart + size <= fileSize;
        // RIFF chunks are padded to an even length: a chunk of 5 bytes is skipped as 6.
        if (! in.setPosition (dataStart + size + (size & 1)))
            return false;
    }
    return false;
}

StemCache::Contents StemCache::inspect (const juce::File& folder)
{
    Contents contents;
    contents.audioFiles = listAudioFiles (folder);
    // FLAC files are not checked, and a folder without WAV files leaves allComplete true, so the
    // flag alone doesn't show that the entry holds anything.
    for (const auto& file : contents.audioFiles)
        if (hasExtensionIgnoringCase (file, { "wav" }) && ! isCompleteWav (file))
            contents.allComplete = false;
    contents.drumStem = findDrumStem (folder);
    return contents;
}

int StemCache::store (const juce::String& key, const juce::File& sourceFolder) const
{
    if (! root_.createDirectory())
        return 0;

    // Staging inside the root keeps the final move a rename next to the entry, so a half-copied
    // folder never carries the entry's name.
    juce::File staging;
    if (! createFreshFolder (root_, ".staging_" + key, staging))
        return 0;

    int copied = 0;
    for (const auto& file : listAudioFiles (sourceFolder))
        if (copyFileChecked (file, staging.getChildFile (file.getFileName()), ExistingTarget::replace))
            ++copied;

    const auto entry = folderFor (key);
    juce::File retired;
    if (entry.isDirectory())
    {
        // Runs after the copying, so a new file wins over an old one of the same name and only
        // files the new set lacks are carried over.
        for (const auto& old : entry.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            if (! staging.getChildFile (old.getFileName()).exists())
                old.moveFileTo (staging.getChildFile (old.getFileName()));
        // The fresh folder serves to obtain a free name; it is deleted again so that the old entry
        // can be renamed to it.
        if (! createFreshFolder (root_, ".retired_" + key, retired) || ! retired.deleteRecursively()
            || ! entry.moveFileTo (retired))
        {
            staging.deleteRecursively();
            return 0;
        }
    }

    if (! staging.moveFileTo (entry))
    {
        staging.deleteRecursively();
        return 0;
    }
    // Set only when an older entry was moved aside, which is deleted last, once the new one is in
    // place.
    if (retired != juce::File())
        retired.deleteRecursively();
    return copied;
}

} // namespace tx5
