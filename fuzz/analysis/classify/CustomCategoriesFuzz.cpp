/*
 * Loads the input as the custom categories' config file, serialises each category that came out of
 * it and paints the category editor over the result.
 */
#include "analysis/classify/CustomCategoryManager.h"
#include "support/CategoryCoverage.h"
#include "support/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tx5::fuzz::prepareEnvironment();
    auto& manager = tx5::CustomCategoryManager::getInstance();
    tx5::fuzz::writeInput (tx5::CustomCategoryManager::getConfigFile(), data, size);
    manager.loadCategories();
    for (const auto& category : manager.getCategories())
        category.toJson();
    // The editor's Default preset shows the stored categories' bands.
    tx5::CategoryPresetStore::getPresetsFile().deleteFile();
    tx5::fuzz::paintCategoryEditor();
    // Backups beside the config file would otherwise pile up over a run of many inputs.
    for (const auto& backup : tx5::CustomCategoryManager::getConfigFile().getParentDirectory().findChildFiles (
             juce::File::findFiles, false, "custom_categories.json.bak*"))
        backup.deleteFile();
    return 0;
}
