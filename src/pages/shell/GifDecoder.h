#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace tx5
{

/** One composed animation frame: a full-canvas snapshot and how long it stays. */
struct GifFrame
{
    juce::Image image;
    int delayMs = 100;
};

/** Decompresses one image's LZW data (least significant bit first) into colour indices. A corrupt code
    or the end of the data ends decoding; what was decoded by then is kept. A minimum code size above 11
    is rejected (its codes would pass the 4096-entry dictionary). */
std::vector<std::uint8_t> decodeGifLzw (const std::uint8_t* data, size_t size, int minimumCodeSize);

/** Largest canvas side decoded, and the most memory the composed frames of one file may take (later
    frames are dropped). */
static constexpr int maxGifCanvasSide = 8192;
static constexpr size_t maxGifFramesBytes = size_t (1) << 30;

/** Decodes a GIF87a/GIF89a file into composed full-canvas frames, appended to frames. Returns false when
    the header is wrong, the canvas is larger than maxGifCanvasSide or no frame was decoded. Any thread. */
bool decodeGif (const void* data, size_t size, std::vector<GifFrame>& frames, int defaultFrameDelayMs);

} // namespace tx5
