#include "support/AudioReaderFuzzing.h"

#include <cstring>

namespace
{
// JUCE stores an AIFF comment chunk's notes in time quadratic in their count: 65535 notes in a tiny file
// take seconds (minutes instrumented). Such inputs are skipped so the run explores the rest of the reader.
bool claimsManyComments (const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t maxNotes = 256;
    for (std::size_t i = 0; i + 10 <= size; ++i)
        if (std::memcmp (data + i, "COMT", 4) == 0 && ((std::size_t (data[i + 8]) << 8) | data[i + 9]) > maxNotes)
            return true;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (claimsManyComments (data, size))
        return 0;
    return tx5::fuzz::readAudioFile ("aiff", data, size);
}
