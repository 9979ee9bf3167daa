#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

class RhythmicPatternDatabase;

/** The genre pattern files of the install folder's "data" folder, and the loads of the process-wide
    database from them. Every sequencer and pattern library of the process (several plug-in instances) shares
    that database: these loads run one at a time, and a first load publishes the main file and the Latin file
    together, so a reader sees the database before it or after it. Any thread. */
class GenreDatabaseFiles
{
public:
    /** The "data" folder under the resources root. */
    static juce::File dataFolder();

    /** "patterns_with_rolls.json", else "patterns_rhythmic.json", of the folder. */
    static juce::File mainFile (const juce::File& dataFolder);

    /** Loads the main file when it exists; a success replaces the database's patterns, so the Latin file
        counts as not merged again. */
    static bool loadMainFile (RhythmicPatternDatabase& db, const juce::File& dataFolder);

    /** Merges the folder's "latin_patterns.json" unless it was merged into the database's current patterns;
        true when it merged now. Merging twice would double its patterns. */
    static bool mergeLatinFileOnce (RhythmicPatternDatabase& db, const juce::File& dataFolder);

    /** What the pattern library does on opening: loads the main file and the Latin file when the database is
        not loaded, and merges the Latin file once when no Latin genre ("reggaeton", "salsa", "cumbia", "samba")
        is there. */
    static void loadForLibrary (RhythmicPatternDatabase& db, const juce::File& dataFolder);

    /** What a sequencer's first use found. */
    struct SequencerLoad
    {
        enum class Outcome
        {
            alreadyLoaded,
            noFile,
            failed,
            loaded
        };
        enum class Latin
        {
            merged,
            notMerged,
            missing
        };
        Outcome outcome = Outcome::failed;
        Latin latin = Latin::notMerged;
    };

    /** What a sequencer does on first use: nothing when the database is loaded (by another sequencer or a
        library too), else the main file and then the Latin file. */
    static SequencerLoad loadForSequencer (RhythmicPatternDatabase& db, const juce::File& dataFolder);
};

} // namespace tx5
