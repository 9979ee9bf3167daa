#include "analysis/classify/GradientBoostingModel.h"
#include "core/UserFile.h"
#include "support/FuzzEnvironment.h"

// "drum_ml_model.json" as the classifier reads it, then one prediction through the trees it describes.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto file = tx5::fuzz::prepareEnvironment().getChildFile ("drum_ml_model.json");
    tx5::fuzz::writeInput (file, data, size);

    tx5::GradientBoostingModel model;
    const auto json = tx5::UserFile::readJson (file, tx5::UserFile::largeFileBytes);
    if (json.outcome == tx5::UserFileRead::read && model.fromJson (json.value))
        model.predict (tx5::DrumFeatures {});
    return 0;
}
