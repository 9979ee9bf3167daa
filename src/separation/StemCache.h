#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** The per-user cache of separated stems: one folder per song, file size, modification time and model.

    Entries are staged in a hidden folder inside the cache and renamed into place when complete. Access to an
    entry is serialised by a lock file beside it (flock), within this process and against the other
    deliverable. Any thread; one ScopedEntryLock per entry at a time. */
class StemCache
{
public:
    explicit StemCache (juce::File root);

    /** The cache in the per-user folder: "stem_cache". */
    static StemCache openDefault();

    /** name + ":" + size + ":" + modification ms + ":" + model file name. */
    static juce::String makeKeyText (const juce::File& song, const juce::String& modelFileName);
    /** The key's folder name: the text's 64-bit hash in lower-case hexadecimal. */
    static juce::String makeKey (const juce::String& keyText);

    const juce::File& getRoot() const noexcept { return root_; }
    juce::File folderFor (const juce::String& key) const { return root_.getChildFile (key); }

    /** Holds the entry's lock file exclusively for its lifetime (blocking). */
    class ScopedEntryLock
    {
    public:
        ScopedEntryLock (const StemCache& cache, const juce::String& key);
        ~ScopedEntryLock();

        ScopedEntryLock (const ScopedEntryLock&) = delete;
        ScopedEntryLock& operator= (const ScopedEntryLock&) = delete;

    private:
        int fd_ = -1;
    };

    /** What an entry holds: its audio files (WAV then FLAC), whether every WAV is complete, its drum stem. */
    struct Contents
    {
        juce::Array<juce::File> audioFiles;
        bool allComplete = true;
        juce::File drumStem;
    };
    static Contents inspect (const juce::File& folder);

    /** Copies the WAV and FLAC files of sourceFolder into the key's entry through a staging folder; files of
        an older entry that the new one lacks (such as "808.json") are kept. Returns the number of audio files
        stored. Call while holding the entry's lock. */
    int store (const juce::String& key, const juce::File& sourceFolder) const;

    /** WAV files before FLAC files, each sorted by name; not recursive. */
    static juce::Array<juce::File> listAudioFiles (const juce::File& folder);

    /** The stem whose name ends in "_" + stemName, else the first whose lower-cased name contains one of
        the fallback words; an empty file when none. */
    static juce::File findStem (const juce::File& folder, const juce::String& stemName, const juce::StringArray& fallbackWords);
    static juce::File findDrumStem (const juce::File& folder);
    static juce::File findBassStem (const juce::File& folder);

    /** False for a WAV file whose data chunk reaches past the end of the file (an interrupted copy). */
    static bool isCompleteWav (const juce::File& file);

private:
    juce::File root_;
};

} // namespace tx5
