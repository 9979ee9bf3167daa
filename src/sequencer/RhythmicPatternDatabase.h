#pragma once

#include "analysis/classify/DrumCategory.h"
#include "core/RandomSeed.h"
#include "sequencer/RhythmicPattern.h"
#include "sequencer/RhythmicType.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace tx5
{

/** The read-only genre patterns that ship in the install folder's "data" folder, keyed by
    "genre|instrument|type". It has no lock: load it before querying it, never while another thread reads it,
    and query it from one thread at a time (picks advance its generator). */
class RhythmicPatternDatabase
{
public:
    /** The process-wide database, empty and not loaded until its first loadFromFile. */
    static RhythmicPatternDatabase& getInstance();

    /** An empty database of its own (the program uses the instance). */
    RhythmicPatternDatabase() = default;

    /** Clears and loads one file (layout "2.0", else legacy); false with a log line when it cannot. */
    bool loadFromFile (const juce::File& file);

    /** Merges one more file; true only when it added at least one pattern. */
    bool loadAdditionalFile (const juce::File& file);

    /** True once some loadFromFile succeeded; never cleared. */
    bool isLoaded() const noexcept { return loaded_; }

    /** Genre names sorted byte-wise. */
    const juce::StringArray& getGenres() const noexcept { return genres_; }

    int getTotalPatternCount() const noexcept { return totalPatterns_; }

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

    /** The parsed root object of a file, or void after logging why not. */
    static juce::var readRoot (const juce::File& file, const juce::String& missingMessage);
    /** The root's "genres" object, or null after logging; logs the version and sets the layout it selects. */
    static juce::DynamicObject* genresOf (const juce::var& root, Layout& layout);
    int addGenre (const juce::String& genre, const juce::var& instruments, Layout layout);
    void addPattern (const juce::String& genre, DrumCategory category, RhythmicType type, RhythmicPattern pattern);
    const std::vector<RhythmicPattern>* find (const juce::String& genre, DrumCategory category, RhythmicType type) const;

    std::map<juce::String, std::vector<RhythmicPattern>> patterns_;
    juce::StringArray genres_;
    bool loaded_ = false;
    int totalPatterns_ = 0;
    RandomDeviceEngine random_;

    JUCE_DECLARE_NON_COPYABLE (RhythmicPatternDatabase)
};

} // namespace tx5
