/*
 * Assembles a GIF block by block in one growing byte buffer, so the order of the calls is the
 * order of the blocks in the file. The constructor writes the header, screen descriptor and global
 * colour table; chained calls append extensions and images, and trailer() ends the file. Arguments
 * and sequence are not checked, so tests can build malformed files too.
 */
#include "pages/shell/GifTestFiles.h"

namespace tx5::test
{

GifBuilder::GifBuilder (const std::string& version, int width, int height, const std::vector<std::uint32_t>& globalColours)
{
    bytes_.assign (version.begin(), version.end());
    put16 (width);
    put16 (height);
    // Bit 7 announces a table and the low bits give its size, so this byte must agree with what
    // putTable() writes.
    bytes_.push_back (globalColours.empty() ? 0 : (std::uint8_t) (0x80 | tableSizeBits (globalColours.size())));
    bytes_.push_back (0);
    bytes_.push_back (0);
    putTable (globalColours);
}

GifBuilder& GifBuilder::controlExtension (int delayField, int disposal, int transparentIndex)
{
    bytes_.insert (bytes_.end(), { 0x21, 0xF9, 0x04 });
    // Bit 0 marks the index written below as transparent; a negative index clears it and leaves 0
    // as filler.
    bytes_.push_back ((std::uint8_t) ((disposal << 2) | (transparentIndex >= 0 ? 1 : 0)));
    put16 (delayField);
    bytes_.push_back ((std::uint8_t) (transparentIndex >= 0 ? transparentIndex : 0));
    bytes_.push_back (0);
    return *this;
}

GifBuilder& GifBuilder::comment (const std::string& text)
{
    // The length is a single byte, so the text can hold at most 255 characters.
    bytes_.insert (bytes_.end(), { 0x21, 0xFE, (std::uint8_t) text.size() });
    bytes_.insert (bytes_.end(), text.begin(), text.end());
    bytes_.push_back (0);
    return *this;
}

GifBuilder& GifBuilder::image (int left, int top, int width, int height, const std::vector<std::uint8_t>& indices, bool interlaced,
                               const std::vector<std::uint32_t>& localColours, int minimumCodeSize)
{
    bytes_.push_back (0x2C);
    put16 (left);
    put16 (top);
    put16 (width);
    put16 (height);
    // Interlacing only sets a flag: the indices are coded in the order given, so the caller must
    // supply the rows in interlaced order.
    std::uint8_t flags = interlaced ? 0x40 : 0;
    if (! localColours.empty())
        flags |= (std::uint8_t) (0x80 | tableSizeBits (localColours.size()));
    bytes_.push_back (flags);
    putTable (localColours);

    bytes_.push_back ((std::uint8_t) minimumCodeSize);
    const auto data = literalLzw (indices, minimumCodeSize);
    // A sub-block holds at most 255 bytes: 300 bytes become blocks of 255 and 45, and the zero
    // below ends the list.
    for (size_t start = 0; start < data.size(); start += 255)
    {
        const auto length = std::min<size_t> (255, data.size() - start);
        bytes_.push_back ((std::uint8_t) length);
        bytes_.insert (bytes_.end(), data.begin() + (long) start, data.begin() + (long) (start + length));
    }
    bytes_.push_back (0);
    return *this;
}

GifBuilder& GifBuilder::rawByte (std::uint8_t byte)
{
    bytes_.push_back (byte);
    return *this;
}

GifBuilder& GifBuilder::trailer()
{
    return rawByte (0x3B);
}

std::vector<std::uint8_t> GifBuilder::literalLzw (const std::vector<std::uint8_t>& indices, int minimumCodeSize)
{
    const int clearCode = 1 << minimumCodeSize;
    const int codeSize = minimumCodeSize + 1;
    // Each literal after the first adds an entry; clear before the next free code reaches 2^codeSize.
    const int literalsPerClear = (1 << minimumCodeSize) - 2;

    std::vector<std::uint8_t> out;
    std::uint32_t buffer = 0;
    int count = 0;
    auto emit = [&] (int code)
    {
        // Codes are packed from the low bit up. With minimumCodeSize 2, indices 0, 1, 2 become the
        // 3-bit codes 4, 0, 1, 4, 2, 5, stored as the bytes 44 A8 02 (hexadecimal).
        buffer |= (std::uint32_t) code << count;
        count += codeSize;
        while (count >= 8)
        {
            out.push_back ((std::uint8_t) (buffer & 0xFF));
            buffer >>= 8;
            count -= 8;
        }
    };

    emit (clearCode);
    int sinceClear = 0;
    for (const auto index : indices)
    {
        if (sinceClear == literalsPerClear)
        {
            emit (clearCode);
            sinceClear = 0;
        }
        emit (index);
        ++sinceClear;
    }
    emit (clearCode + 1);
    if (count > 0)
        out.push_back ((std::uint8_t) (buffer & 0xFF));
    return out;
}

void GifBuilder::put16 (int value)
{
    bytes_.push_back ((std::uint8_t) (value & 0xFF));
    bytes_.push_back ((std::uint8_t) ((value >> 8) & 0xFF));
}

void GifBuilder::putTable (const std::vector<std::uint32_t>& colours)
{
    if (colours.empty())
        return;
    // Pads with black to a size the flags can express: 5 colours give size bits 2 and 8 entries.
    const size_t entries = (size_t) 1 << (tableSizeBits (colours.size()) + 1);
    for (size_t i = 0; i < entries; ++i)
    {
        const auto colour = i < colours.size() ? colours[i] : 0u;
        bytes_.push_back ((std::uint8_t) (colour >> 16));
        bytes_.push_back ((std::uint8_t) (colour >> 8));
        bytes_.push_back ((std::uint8_t) colour);
    }
}

int GifBuilder::tableSizeBits (size_t entries)
{
    int bits = 0;
    while (((size_t) 1 << (bits + 1)) < entries)
        ++bits;
    return bits;
}

} // namespace tx5::test
