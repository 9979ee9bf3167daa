/*
 * Keeps overlapping saves in order by number. take() hands out rising numbers, and write()
 * compares a snapshot's number with the last one written and with the mark left by cleared(). The
 * lock is held through the whole settings update, so cleared() uses atomics alone and leaves the
 * reset of the base texts to the next write().
 */
#include "pages/browser/ClassificationSaves.h"

#include "core/platform/UserFolders.h"
#include "pages/browser/StoredClassifications.h"
#include "pages/browser/StoredListMerge.h"

namespace tx5
{

void ClassificationSaves::loaded (juce::String samples, juce::String folders)
{
    std::lock_guard guard (lock_);
    // The texts just read become the base, so a reset still pending from an earlier clear must not
    // wipe them.
    baseCleared_ = false;
    baseSamples_ = std::move (samples);
    baseFolders_ = std::move (folders);
}

ClassificationSaves::Snapshot ClassificationSaves::take (juce::String samples, juce::String folders)
{
    // Numbers start at 1, so the initial 0 in written_ and clearedUpTo_ blocks no snapshot.
    return { std::move (samples), std::move (folders), ++taken_ };
}

ClassificationSaves::Outcome ClassificationSaves::write (const Snapshot& snapshot)
{
    std::lock_guard guard (lock_);
    // Reading and lowering the flag is one step, so a clear that arrives just after it stays
    // pending for the next write.
    if (baseCleared_.exchange (false))
    {
        baseSamples_.clear();
        baseFolders_.clear();
    }
    // If snapshot 5 was written before 4, then 4 stops here and cannot bring back older entries.
    if (snapshot.number <= written_)
        return Outcome::superseded;
    auto superseded = false;
    const auto saved = updateSettings (".settings", [&] (juce::PropertiesFile& settings)
                                       {
                                           // Under the settings lock: a clear that came while this waited wins.
                                           superseded = snapshot.number <= clearedUpTo_.load();
                                           if (superseded)
                                               return;
                                           const auto sampleKey = StoredClassifications::sampleKey;
                                           const auto folderKey = StoredClassifications::folderKey;
                                           settings.setValue (sampleKey, StoredListMerge::mergeEntries (baseSamples_, snapshot.samples,
                                                                                                        settings.getValue (sampleKey), 3));
                                           settings.setValue (folderKey, StoredListMerge::mergeEntries (baseFolders_, snapshot.folders,
                                                                                                        settings.getValue (folderKey), 2));
                                       });
    // Checked before saved, because the update's return value says nothing about a snapshot that
    // was skipped inside it.
    if (superseded)
        return Outcome::superseded;
    if (! saved)
        return Outcome::failed;
    // The base is the page's own text, not the merged one, so the next merge compares the page
    // with itself and shows only its own changes.
    baseSamples_ = snapshot.samples;
    baseFolders_ = snapshot.folders;
    written_ = snapshot.number;
    return Outcome::saved;
}

void ClassificationSaves::cleared()
{
    // The mark is raised before the flag, so a write that sees the flag also sees the mark. With 7
    // snapshots taken, numbers up to 7 are refused and 8 goes through.
    clearedUpTo_ = taken_.load();
    baseCleared_ = true;
}

} // namespace tx5
