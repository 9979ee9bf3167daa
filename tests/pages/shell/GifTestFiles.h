#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tx5::test
{

/** Writes small GIF files byte by byte for decoder tests. Image data is coded as literal LZW codes with
    a clear code before the dictionary would widen the codes, which every decoder must read. */
class GifBuilder
{
public:
    GifBuilder (const std::string& version, int width, int height, const std::vector<std::uint32_t>& globalColours);

    GifBuilder& controlExtension (int delayField, int disposal, int transparentIndex = -1);
    GifBuilder& comment (const std::string& text);
    GifBuilder& image (int left, int top, int width, int height, const std::vector<std::uint8_t>& indices, bool interlaced = false,
                       const std::vector<std::uint32_t>& localColours = {}, int minimumCodeSize = 2);
    GifBuilder& rawByte (std::uint8_t byte);
    GifBuilder& trailer();

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    /** Literal-code LZW data (clear, literals with periodic clears, end). */
    static std::vector<std::uint8_t> literalLzw (const std::vector<std::uint8_t>& indices, int minimumCodeSize);

private:
    void put16 (int value);
    void putTable (const std::vector<std::uint32_t>& colours);
    static int tableSizeBits (size_t entries);

    std::vector<std::uint8_t> bytes_;
};

} // namespace tx5::test
