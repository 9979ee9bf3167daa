#include "analysis/tempo/EightOhEightDetector.h"
#include "audio/EightOhEightSliceExport.h"
#include "support/FuzzEnvironment.h"

// Both readers of a stem folder's "808.json": the detector's cache and the slice export's verdict.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto folder = tx5::fuzz::prepareEnvironment().getChildFile ("stems");
    tx5::fuzz::writeInput (folder.getChildFile ("808.json"), data, size);

    tx5::EightOhEightDetector::Result result;
    if (tx5::EightOhEightDetector::Result::loadFromCacheDir (folder, result))
        result.toJson();

    tx5::EightOhEightVerdict verdict;
    tx5::loadEightOhEightVerdict (folder, verdict);
    return 0;
}
