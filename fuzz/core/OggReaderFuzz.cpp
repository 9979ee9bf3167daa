/*
 * Passes each input to the shared audio reading routine as an Ogg file.
 */
#include "support/AudioReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    return tx5::fuzz::readAudioFile ("ogg", data, size);
}
