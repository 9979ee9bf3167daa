/*
 * Loads the input as a user pattern file, runs queries whose results are dropped, then saves and
 * traps when a second store reading the file counts a different number of patterns.
 */
#include "sequencer/UserPatternDatabase.h"
#include "support/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto folder = tx5::fuzz::prepareEnvironment();
    const auto file = folder.getChildFile ("user_patterns.json");
    tx5::fuzz::writeInput (file, data, size);

    // Read, query, save and read back what was saved.
    tx5::UserPatternDatabase store (file);
    store.getAllGenres();
    store.getUniqueSubcategoriesForGenre ({});
    if (store.save() && tx5::UserPatternDatabase (file).getPatternCount() != store.getPatternCount())
        __builtin_trap();

    // The folder lasts for the whole process, so backups would pile up from input to input.
    for (const auto& backup : folder.findChildFiles (juce::File::findFiles, false, "user_patterns.json.bak*"))
        backup.deleteFile();
    return 0;
}
