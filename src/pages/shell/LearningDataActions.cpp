#include "pages/shell/LearningDataActions.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/classify/DrumMLClassifier.h"
#include "analysis/classify/LabeledHitDB.h"
#include "core/EventBus.h"
#include "core/platform/UserFolders.h"
#include "pages/browser/StoredClassifications.h"
#include "pages/shell/LearningModelFigures.h"
#include "pages/shell/LearningModelLog.h"

namespace tx5::learningData
{

namespace
{
bool deleteLearningFile (const juce::File& file)
{
    return LearningDataTestHooks::deleteFile ? LearningDataTestHooks::deleteFile (file) : file.deleteFile();
}

/** False when the file existed and is still there. Under the lock a store's save takes, so another process's
    save cannot write back what it read before. */
bool deleteIfPresent (const juce::File& file)
{
    if (! file.existsAsFile())
        return true;
    if (! withSettingsLock ([&file] { return deleteLearningFile (file); }))
    {
        logLearningModel ("ERROR: Could not delete: " + file.getFullPathName());
        return false;
    }
    logLearningModel ("Deleted: " + file.getFullPathName());
    return true;
}
} // namespace

juce::Array<juce::File> clearAllTrainingData()
{
    juce::Array<juce::File> notDeleted;
    auto& db = LabeledHitDB::getInstance();
    const auto cleared = db.clear (deleteLearningFile);
    if (cleared.deleted)
        logLearningModel ("Deleted: " + cleared.file.getFullPathName());
    if (! cleared.cleared)
    {
        logLearningModel ("ERROR: Could not delete: " + db.getDatabaseFile().getFullPathName());
        notDeleted.add (db.getDatabaseFile());
    }
    db.load();

    // In memory first, so nothing the classifier holds is written back into the files deleted next.
    DrumMLClassifier::getInstance().clearTrainingData();
    const auto folder = getUserDataFolder();
    for (const auto& file : { folder.getChildFile ("ml_training_data.json"), folder.getChildFile ("drum_ml_model.json") })
        if (! deleteIfPresent (file))
            notDeleted.add (file);
    return notDeleted;
}

bool clearManualClassifications (EventBus* bus)
{
    // Open pages drop their copies first, so none of them writes the entries back afterwards.
    if (bus != nullptr)
        bus->publish (StoredClassifications::clearedTopic, {});
    return updateSettings (".settings", [] (juce::PropertiesFile& settings)
                           {
                               settings.removeValue (StoredClassifications::sampleKey);
                               settings.removeValue (StoredClassifications::folderKey);
                           });
}

bool deleteAllCustomCategories()
{
    const auto deleted = deleteIfPresent (CustomCategoryManager::getConfigFile());
    CustomCategoryManager::getInstance().loadCategories();
    return deleted;
}

int readManualClassificationCount()
{
    return countManualClassifications (openSettings (".settings")->getValue (StoredClassifications::sampleKey));
}

} // namespace tx5::learningData
