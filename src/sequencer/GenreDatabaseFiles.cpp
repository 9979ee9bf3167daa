#include "sequencer/GenreDatabaseFiles.h"

#include "core/ResourcesRoot.h"
#include "sequencer/RhythmicPatternDatabase.h"

#include <atomic>

namespace tx5
{

namespace
{
std::atomic<bool> latinMerged { false };

void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[PatternLibraryDialog] " + text);
}

bool hasLatinGenre (const RhythmicPatternDatabase& db)
{
    for (const auto* name : { "reggaeton", "salsa", "cumbia", "samba" })
        if (db.getGenres().contains (name))
            return true;
    return false;
}

} // namespace

juce::File GenreDatabaseFiles::dataFolder()
{
    return findResourcesRoot().getChildFile ("data");
}

juce::File GenreDatabaseFiles::mainFile (const juce::File& dataFolder)
{
    const auto withRolls = dataFolder.getChildFile ("patterns_with_rolls.json");
    return withRolls.existsAsFile() ? withRolls : dataFolder.getChildFile ("patterns_rhythmic.json");
}

bool GenreDatabaseFiles::loadMainFile (RhythmicPatternDatabase& db, const juce::File& dataFolder)
{
    const auto file = mainFile (dataFolder);
    if (! file.existsAsFile() || ! db.loadFromFile (file))
        return false;
    forgetLatinMerge();
    return true;
}

bool GenreDatabaseFiles::mergeLatinFileOnce (RhythmicPatternDatabase& db, const juce::File& dataFolder)
{
    const auto file = dataFolder.getChildFile ("latin_patterns.json");
    if (latinMerged.load() || ! file.existsAsFile())
        return false;
    if (! db.loadAdditionalFile (file))
        return false;
    latinMerged.store (true);
    return true;
}

void GenreDatabaseFiles::loadForLibrary (RhythmicPatternDatabase& db, const juce::File& dataFolder)
{
    if (db.isLoaded())
    {
        if (! hasLatinGenre (db))
        {
            log ("Database loaded but missing Latin genres, loading latin_patterns.json...");
            mergeLatinFileOnce (db, dataFolder);
        }
        return;
    }

    log ("Database not loaded, loading now...");
    loadMainFile (db, dataFolder);
    if (dataFolder.getChildFile ("latin_patterns.json").existsAsFile())
        mergeLatinFileOnce (db, dataFolder);
    else
        log ("  latin_patterns.json not found");
}

void GenreDatabaseFiles::forgetLatinMerge()
{
    latinMerged.store (false);
}

} // namespace tx5
