/*
 * Opens a training data store on a file holding the input, then asks for its class and custom
 * category counts.
 */
#include "analysis/classify/TrainingDataStore.h"
#include "support/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto file = tx5::fuzz::prepareEnvironment().getChildFile ("ml_training_data.json");
    tx5::fuzz::writeInput (file, data, size);

    tx5::TrainingDataStore store (file);
    store.getClassCounts();
    store.getCustomCategoryCounts();
    return 0;
}
