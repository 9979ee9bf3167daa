/*
 * Parses the input as the browser's analysis cache and, if that succeeds, checks each entry
 * against the file its path names.
 */
#include "pages/browser/BrowserAnalysisCache.h"
#include "support/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto file = tx5::fuzz::prepareEnvironment().getChildFile ("cache/analysis_cache.json");
    tx5::fuzz::writeInput (file, data, size);

    if (const auto loaded = tx5::parseAnalysisCache (file.loadFileAsString()))
        for (const auto& [path, entry] : *loaded)
            entry.isValidFor (juce::File (path));
    return 0;
}
