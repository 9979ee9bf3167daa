/*
 * Decodes each input as a GIF, straight from memory.
 */
#include "pages/shell/GifDecoder.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    std::vector<tx5::GifFrame> frames;
    tx5::decodeGif (data, size, frames, 100);
    return 0;
}
