#include "analysis/classify/GradientBoostingModel.h"
#include "support/FuzzEnvironment.h"

// "drum_ml_model.json" as the classifier reads it, then one prediction through the trees it describes.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto file = tx5::fuzz::prepareEnvironment().getChildFile ("drum_ml_model.json");
    tx5::fuzz::writeInput (file, data, size);

    tx5::GradientBoostingModel model;
    if (model.fromJson (juce::JSON::parse (file.loadFileAsString())))
        model.predict (tx5::DrumFeatures {});
    return 0;
}
