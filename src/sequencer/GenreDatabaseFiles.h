#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

class RhythmicPatternDatabase;

/** The genre pattern files of the install folder's "data" folder and the one process-wide record of whether
    "latin_patterns.json" was merged. Called on the message thread, or on a loader thread while nothing else
    touches the database. */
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

    /** Merges the folder's "latin_patterns.json" unless this process already merged it into the database's
        current patterns; true when it merged now. Merging twice would double its patterns. */
    static bool mergeLatinFileOnce (RhythmicPatternDatabase& db, const juce::File& dataFolder);

    /** What the pattern library does on opening: loads the main file when the database is not loaded, and
        merges the Latin file once when no Latin genre ("reggaeton", "salsa", "cumbia", "samba") is there. */
    static void loadForLibrary (RhythmicPatternDatabase& db, const juce::File& dataFolder);

    /** For whoever reloads the database from scratch without loadMainFile. */
    static void forgetLatinMerge();
};

} // namespace tx5
