/*
 * Picks the JSON files that fill a pattern database and remembers, in one flag for the whole
 * process, whether the Latin patterns have been added. Loading a main file clears the flag, so the
 * order is main file first, then the merge, which returns false while the flag is set.
 */
#include "patterns/GenreDatabaseFiles.h"

#include "core/ResourcesRoot.h"
#include "sequencer/RhythmicPatternDatabase.h"

#include <atomic>

namespace tx5
{

namespace
{
std::atomic<bool> latinMerged { false };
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
    // Reached only after a successful load, so a missing or unreadable main file leaves the flag
    // as it was.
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

void GenreDatabaseFiles::forgetLatinMerge()
{
    latinMerged.store (false);
}

} // namespace tx5
