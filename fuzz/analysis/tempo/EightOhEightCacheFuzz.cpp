#include "analysis/tempo/EightOhEightDetector.h"
#include "support/FuzzEnvironment.h"

// A stem folder's "808.json", as the 808 slice export and the separation service read it.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto folder = tx5::fuzz::prepareEnvironment().getChildFile ("stems");
    tx5::fuzz::writeInput (folder.getChildFile ("808.json"), data, size);

    tx5::EightOhEightDetector::Result result;
    if (tx5::EightOhEightDetector::Result::loadFromCacheDir (folder, result))
        result.toJson();
    return 0;
}
