#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tx5
{
class EventBus;
}

namespace tx5::learningData
{

/** Seam for tests: when set, deletes the learning files in place of File::deleteFile (root may delete
    anything, so a failed delete cannot be made with file modes). */
struct LearningDataTestHooks
{
    static inline std::function<bool (const juce::File&)> deleteFile;
};

/** The labelled-hit database, the classifier's training data and model, on disk and in memory: every file
    deleted is logged as deleted. Returns the files that could not be deleted (empty when all went). Message
    thread. */
juce::Array<juce::File> clearAllTrainingData();

/** Removes the browser's per-file and per-folder overrides from "Tobrix5.settings", after telling open
    browser pages on the bus to drop theirs. False when the settings file could not be saved. Message thread. */
bool clearManualClassifications (EventBus* bus);

/** Deletes "custom_categories.json" and empties the custom-category store. False when the file could not be
    deleted (the store then keeps what the file holds). Message thread. */
bool deleteAllCustomCategories();

/** Number of per-file overrides in "Tobrix5.settings". */
int readManualClassificationCount();

} // namespace tx5::learningData
