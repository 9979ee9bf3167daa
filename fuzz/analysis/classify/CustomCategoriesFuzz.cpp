#include "analysis/classify/CustomCategoryManager.h"
#include "support/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tx5::fuzz::prepareEnvironment();
    auto& manager = tx5::CustomCategoryManager::getInstance();
    tx5::fuzz::writeInput (tx5::CustomCategoryManager::getConfigFile(), data, size);
    manager.loadCategories();
    for (const auto& category : manager.getCategories())
        category.toJson();
    return 0;
}
