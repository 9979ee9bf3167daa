#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{
class EventBus;
}

namespace tx5::learningData
{

/** The labelled-hit database, the classifier's training data and model, on disk and in memory: every file
    that existed is logged as deleted. Message thread. */
void clearAllTrainingData();

/** Removes the browser's per-file and per-folder overrides from "Tobrix5.settings", after telling open
    browser pages on the bus to drop theirs. Message thread. */
void clearManualClassifications (EventBus* bus);

/** Deletes "custom_categories.json" and empties the custom-category store. Message thread. */
void deleteAllCustomCategories();

/** Number of per-file overrides in "Tobrix5.settings". */
int readManualClassificationCount();

} // namespace tx5::learningData
