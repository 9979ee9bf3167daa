#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tx5
{

/** A browser page's writes of its stored classifications, shared with the page's background saves. Each save
    is a numbered snapshot of the page's two texts, taken on the message thread; writing it merges it over the
    stored texts inside one settings update (StoredListMerge), from what the page last read or wrote. A
    snapshot no newer than one already written, or than a clear, writes nothing; a failed write keeps the
    base, so the next save writes its changes again. Any thread. */
class ClassificationSaves
{
public:
    struct Snapshot
    {
        juce::String samples;
        juce::String folders;
        std::uint64_t number = 0;
    };

    enum class Outcome
    {
        saved,
        superseded, // a later snapshot or a clear came first
        failed
    };

    /** What the page read: the texts its maps were loaded from, in the stored form. */
    void loaded (juce::String samples, juce::String folders);

    Snapshot take (juce::String samples, juce::String folders);

    Outcome write (const Snapshot& snapshot);

    /** The page dropped everything as the stored keys are removed: snapshots taken before write nothing, even
        one already waiting for the settings file, and the next write counts from an empty base. Never waits. */
    void cleared();

private:
    std::atomic<std::uint64_t> taken_ { 0 };
    std::atomic<std::uint64_t> clearedUpTo_ { 0 };
    std::atomic<bool> baseCleared_ { false };
    std::mutex lock_; // one write at a time, with the base and written_
    juce::String baseSamples_;
    juce::String baseFolders_;
    std::uint64_t written_ = 0;
};

} // namespace tx5
