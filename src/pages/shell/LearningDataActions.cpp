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
void deleteIfPresent (const juce::File& file)
{
    if (! file.existsAsFile())
        return;
    file.deleteFile();
    logLearningModel ("Deleted: " + file.getFullPathName());
}
} // namespace

void clearAllTrainingData()
{
    auto& db = LabeledHitDB::getInstance();
    if (const auto deleted = db.clear(); deleted != juce::File())
        logLearningModel ("Deleted: " + deleted.getFullPathName());
    db.load();

    // In memory first, so nothing the classifier holds is written back into the files deleted next.
    DrumMLClassifier::getInstance().clearTrainingData();
    const auto folder = getUserDataFolder();
    deleteIfPresent (folder.getChildFile ("ml_training_data.json"));
    deleteIfPresent (folder.getChildFile ("drum_ml_model.json"));
}

void clearManualClassifications (EventBus* bus)
{
    // Open pages drop their copies first, so none of them writes the entries back afterwards.
    if (bus != nullptr)
        bus->publish (StoredClassifications::clearedTopic, {});
    updateSettings (".settings", [] (juce::PropertiesFile& settings)
                    {
                        settings.removeValue ("sampleClassifications");
                        settings.removeValue ("folderClassifications");
                    });
}

void deleteAllCustomCategories()
{
    deleteIfPresent (CustomCategoryManager::getConfigFile());
    CustomCategoryManager::getInstance().loadCategories();
}

int readManualClassificationCount()
{
    return countManualClassifications (openSettings (".settings")->getValue ("sampleClassifications"));
}

} // namespace tx5::learningData
