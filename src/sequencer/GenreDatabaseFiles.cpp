/*
 * Finds the genre pattern files and loads them into a database the caller passes in. The public
 * loads take one shared lock and then call unlocked helpers, which do the file checks and the
 * reading. A first load fills a local staged database, main file before Latin file, and copies it
 * over the caller's database only once something was read, so a failed load leaves the caller's
 * patterns as they were.
 */
#include "sequencer/GenreDatabaseFiles.h"

#include "core/ResourcesRoot.h"
#include "sequencer/RhythmicPatternDatabase.h"
#include "sequencer/PatternLibraryLog.h"

#include <mutex>

namespace tx5
{

namespace
{
/** One load of the shared database at a time, so its test for "loaded" and the load that follows it, and the
    one-time Latin merge, are never interleaved with another's. */
std::mutex loading;

juce::File latinFile (const juce::File& dataFolder)
{
    return dataFolder.getChildFile ("latin_patterns.json");
}

// One of the four names is enough: a database with "salsa" alone counts as having the Latin
// genres.
bool hasLatinGenre (const RhythmicPatternDatabase& db)
{
    const auto genres = db.getGenres();
    for (const auto* name : { "reggaeton", "salsa", "cumbia", "samba" })
        if (genres.contains (name))
            return true;
    return false;
}

// Takes no lock itself. The mutex is not recursive, so code that already holds it must call these
// helpers and not the public loads.
bool loadMain (RhythmicPatternDatabase& db, const juce::File& dataFolder)
{
    const auto file = GenreDatabaseFiles::mainFile (dataFolder);
    return file.existsAsFile() && db.loadFromFile (file);
}

// False has three causes: the file is absent, it was merged before, or reading it failed. The
// hasMerged test runs before the load, which would otherwise add the patterns a second time.
bool mergeLatinOnce (RhythmicPatternDatabase& db, const juce::File& dataFolder)
{
    const auto file = latinFile (dataFolder);
    return file.existsAsFile() && ! db.hasMerged (file) && db.loadAdditionalFile (file);
}
} // namespace

juce::File GenreDatabaseFiles::dataFolder()
{
    return findResourcesRoot().getChildFile ("data");
}

// The fallback is returned without a check that it exists, so callers test the result themselves.
juce::File GenreDatabaseFiles::mainFile (const juce::File& dataFolder)
{
    const auto withRolls = dataFolder.getChildFile ("patterns_with_rolls.json");
    return withRolls.existsAsFile() ? withRolls : dataFolder.getChildFile ("patterns_rhythmic.json");
}

bool GenreDatabaseFiles::loadMainFile (RhythmicPatternDatabase& db, const juce::File& dataFolder)
{
    const std::lock_guard<std::mutex> lock (loading);
    return loadMain (db, dataFolder);
}

bool GenreDatabaseFiles::mergeLatinFileOnce (RhythmicPatternDatabase& db, const juce::File& dataFolder)
{
    const std::lock_guard<std::mutex> lock (loading);
    return mergeLatinOnce (db, dataFolder);
}

void GenreDatabaseFiles::loadForLibrary (RhythmicPatternDatabase& db, const juce::File& dataFolder)
{
    const std::lock_guard<std::mutex> lock (loading);
    if (db.isLoaded())
    {
        // If the Latin file was merged already but holds none of the four names, this branch is
        // entered on each call, and the hasMerged test in the helper stops a repeat.
        if (! hasLatinGenre (db))
        {
            logPatternLibrary ("Database loaded but missing Latin genres, loading latin_patterns.json...");
            mergeLatinOnce (db, dataFolder);
        }
        return;
    }

    logPatternLibrary ("Database not loaded, loading now...");
    RhythmicPatternDatabase staged;
    // A main file that is missing and one that fails to load both lead to the Latin-only branches
    // below.
    if (loadMain (staged, dataFolder))
    {
        if (latinFile (dataFolder).existsAsFile())
            mergeLatinOnce (staged, dataFolder);
        else
            logPatternLibrary ("  latin_patterns.json not found");
        db.replaceWith (staged);
    }
    else if (! latinFile (dataFolder).existsAsFile())
    {
        logPatternLibrary ("  latin_patterns.json not found");
    }
    else if (mergeLatinOnce (staged, dataFolder))
    {
        db.replaceWith (staged); // the Latin genres alone; the database stays not loaded
    }
}

// Unlike loadForLibrary, this never publishes the Latin genres without the main file, and a
// database that is already loaded is not checked for them.
GenreDatabaseFiles::SequencerLoad GenreDatabaseFiles::loadForSequencer (RhythmicPatternDatabase& db,
                                                                        const juce::File& dataFolder)
{
    const std::lock_guard<std::mutex> lock (loading);
    SequencerLoad load;
    if (db.isLoaded())
    {
        load.outcome = SequencerLoad::Outcome::alreadyLoaded;
        return load;
    }
    if (! mainFile (dataFolder).existsAsFile())
    {
        load.outcome = SequencerLoad::Outcome::noFile;
        return load;
    }

    // Returning here keeps the default outcome, failed, and leaves db untouched.
    RhythmicPatternDatabase staged;
    if (! staged.loadFromFile (mainFile (dataFolder)))
        return load;

    // A Latin file that exists but cannot be merged leaves the default notMerged, and the main
    // patterns are still published.
    if (! latinFile (dataFolder).existsAsFile())
        load.latin = SequencerLoad::Latin::missing;
    else if (mergeLatinOnce (staged, dataFolder))
        load.latin = SequencerLoad::Latin::merged;
    db.replaceWith (staged);
    load.outcome = SequencerLoad::Outcome::loaded;
    return load;
}

} // namespace tx5
