#pragma once

#include "analysis/classify/DrumCategory.h"
#include "core/RandomSeed.h"
#include "sequencer/RhythmicPattern.h"
#include "sequencer/RhythmicType.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tx5
{

/** The read-only genre patterns that ship in the install folder's "data" folder, keyed by
    "genre|instrument|type". Shared by every sequencer of the process, so any thread may use it: loads and
    merges run one at a time and each builds new contents aside, then publishes them whole; a query works on
    the contents published when it began, so it never sees half a load. */
class RhythmicPatternDatabase
{
public:
    /** The process-wide database, empty and not loaded until its first loadFromFile. */
    static RhythmicPatternDatabase& getInstance();

    /** An empty database of its own (the program uses the instance). */
    RhythmicPatternDatabase();

    /** Clears and loads one file (layout "2.0", else legacy); false with a log line when it cannot. */
    bool loadFromFile (const juce::File& file);

    /** Merges one more file; true only when it added at least one pattern. */
    bool loadAdditionalFile (const juce::File& file);

    /** Publishes what the other database holds as this one's contents in one step, loaded when it is; for a
        load staged on a database of its own. */
    void replaceWith (const RhythmicPatternDatabase& staged);

    /** True once some loadFromFile succeeded; never cleared. */
    bool isLoaded() const noexcept { return loaded_.load(); }

    /** True when loadAdditionalFile added patterns of that file since the last loadFromFile. */
    bool hasMerged (const juce::File& file) const;

    /** Genre names sorted byte-wise. */
    juce::StringArray getGenres() const;

    int getTotalPatternCount() const;

    /** Every pattern of the genre and instrument, grouped by type 0 to 8, in load order within a type. */
    std::vector<RhythmicPattern> getAllPatternsForGenre (const juce::String& genre, DrumCategory category) const;

    std::vector<RhythmicPattern> getPatterns (const juce::String& genre, DrumCategory category, RhythmicType type) const;

    /** A random pattern of the type (and grid, when gridSize is above 0), else of foundation, else of the type
        on any grid; the empty pattern when none. */
    RhythmicPattern pickRandomPattern (const juce::String& genre, DrumCategory category, RhythmicType type,
                                       int gridSize);

    /** "kick", "snare", "hihat", "tom", "cymbal", "perc", "other"; 7 and above (and below 0) "kick". */
    static juce::String instrumentName (DrumCategory category);

    /** Sparse below 0.15 hits per step, foundation below 0.3, syncopated below 0.5, else dense. */
    static RhythmicType typeForDensity (const std::vector<std::uint8_t>& steps);

private:
    enum class Layout
    {
        legacy,
        withRolls
    };

    /** One published state; never changed once published. */
    struct Contents
    {
        std::map<juce::String, std::vector<RhythmicPattern>> patterns;
        juce::StringArray genres;
        int totalPatterns = 0;
        juce::StringArray mergedFiles; // full paths
    };
    using ContentsPtr = std::shared_ptr<const Contents>;

    ContentsPtr contents() const;
    void publish (ContentsPtr next);

    /** The parsed root object of a file, or void after logging why not. */
    static juce::var readRoot (const juce::File& file, const juce::String& missingMessage);
    /** The root's "genres" object, or null after logging; logs the version and sets the layout it selects. */
    static juce::DynamicObject* genresOf (const juce::var& root, Layout& layout);
    static int addGenre (Contents& into, const juce::String& genre, const juce::var& instruments, Layout layout);
    static const std::vector<RhythmicPattern>* find (const Contents& from, const juce::String& genre,
                                                     DrumCategory category, RhythmicType type);

    mutable std::mutex contentsLock_; // held only to take or swap the pointer
    ContentsPtr contents_;
    std::mutex loadLock_;             // one load or merge at a time, so no merge is lost
    std::atomic<bool> loaded_ { false };
    std::mutex randomLock_;
    RandomDeviceEngine random_;

    JUCE_DECLARE_NON_COPYABLE (RhythmicPatternDatabase)
};

} // namespace tx5
