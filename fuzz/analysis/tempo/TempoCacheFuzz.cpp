#include "analysis/tempo/TempoCache.h"
#include "support/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tx5::fuzz::prepareEnvironment();
    const juce::String key ("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    tx5::fuzz::writeInput (tx5::TempoCache::getCacheFolder().getChildFile (key + ".json"), data, size);
    if (const auto result = tx5::TempoCache::load (key))
        tx5::TempoCache::toJson (*result);
    return 0;
}
