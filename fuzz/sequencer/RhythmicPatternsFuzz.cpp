/*
 * Loads one input into the pattern database, merges the same file on top and traps when the counts
 * do not fit. The input is written to a file first because the database reads from disk. After the
 * checks, random picks run for each genre with their results dropped.
 */
#include "sequencer/RhythmicPatternDatabase.h"
#include "support/FuzzEnvironment.h"

namespace
{
/** Every stored pattern is found under its genre: the per-genre lists add up to the total. */
bool countsAgree (const tx5::RhythmicPatternDatabase& db)
{
    using tx5::DrumCategory;
    // A pattern filed under no genre, or under two, makes the sum differ from the total.
    int found = 0;
    for (const auto& genre : db.getGenres())
        for (const auto category : { DrumCategory::Kick, DrumCategory::Snare, DrumCategory::HiHat, DrumCategory::Tom,
                                     DrumCategory::Cymbal, DrumCategory::Perc })
            found += (int) db.getAllPatternsForGenre (genre, category).size();
    return found == db.getTotalPatternCount();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto folder = tx5::fuzz::prepareEnvironment();
    const auto file = folder.getChildFile ("patterns_with_rolls.json");
    tx5::fuzz::writeInput (file, data, size);

    // Load, merge the same file on top, and query every genre.
    tx5::RhythmicPatternDatabase db;
    const auto loaded = db.loadFromFile (file);
    const auto before = db.getTotalPatternCount();
    const auto merged = db.loadAdditionalFile (file);
    // Merging must succeed exactly when the first load stored something; a file without patterns
    // has nothing to add.
    if (loaded && merged != (before > 0))
        __builtin_trap();
    if (merged && db.getTotalPatternCount() != 2 * before)
        __builtin_trap();
    if (! countsAgree (db))
        __builtin_trap();

    for (const auto& genre : db.getGenres())
        for (int type = 0; type <= 8; ++type)
            db.pickRandomPattern (genre, tx5::DrumCategory::Ride, (tx5::RhythmicType) type, 16);
    return 0;
}
