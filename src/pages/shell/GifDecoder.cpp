/*
 * Turns the bytes of a GIF into full-canvas images, each with a delay. decodeGif walks the blocks
 * in file order through one ByteReader; for an image it gathers the sub-blocks, has decodeGifLzw
 * unpack them into colour indices and paints those on a canvas that carries over from image to
 * image. A copy of the canvas becomes the frame. Once the header and canvas size are accepted,
 * damaged or cut-off data ends the walk but keeps the frames made so far.
 */
#include "pages/shell/GifDecoder.h"

#include <array>
#include <string>

namespace tx5
{

namespace
{
constexpr int maxCodeSize = 12;
constexpr int dictionarySize = 1 << maxCodeSize;
// Codes start one bit wider than the minimum size, so 11 is the largest that still fits in
// maxCodeSize.
constexpr int maxMinimumCodeSize = 11;
constexpr int shortestDelayMs = 20;
constexpr int delayForTooShortMs = 100;

// A bounded cursor over bytes it does not own; the data must outlive it. Neither read() nor skip()
// moves past the end, so callers use atEnd() and remaining() to notice truncation.
class ByteReader
{
public:
    ByteReader (const std::uint8_t* data, size_t size) : data_ (data), size_ (size) {}

    bool atEnd() const { return position_ >= size_; }

    // A read at or past the end yields 0 and does not advance.
    std::uint8_t read() { return position_ < size_ ? data_[position_++] : 0; }

    int read16()
    {
        // Low byte first: 0x2C then 0x01 gives 300. The separate statement fixes the order, as C++
        // does not say which operand of | is evaluated first.
        const int low = read();
        return low | (read() << 8);
    }

    size_t remaining() const { return position_ < size_ ? size_ - position_ : 0; }
    void skip (size_t count) { position_ += std::min (count, remaining()); }
    // Valid for remaining() bytes only.
    const std::uint8_t* current() const { return data_ + position_; }

private:
    const std::uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

using ColourTable = std::vector<juce::PixelARGB>;

ColourTable readColourTable (ByteReader& reader, int flags)
{
    ColourTable table;
    // The low three bits give the size: 0 means 2 entries, 7 means 256. In a cut-off table the
    // missing bytes read as 0, so its last entries turn black.
    const int entries = 1 << ((flags & 7) + 1);
    table.reserve ((size_t) entries);
    for (int i = 0; i < entries; ++i)
    {
        // Three separate reads, because the evaluation order of function arguments is not fixed
        // and the colours could be swapped.
        const auto red = reader.read();
        const auto green = reader.read();
        const auto blue = reader.read();
        table.emplace_back (255, red, green, blue);
    }
    return table;
}

/** Skips length-prefixed sub-blocks up to the zero length; false when one runs past the end. */
bool skipSubBlocks (ByteReader& reader)
{
    for (;;)
    {
        if (reader.atEnd())
            return false;
        const auto length = reader.read();
        if (length == 0)
            return true;
        // Tested before skipping, since skip() stops at the end silently and would hide the
        // truncation.
        if (reader.remaining() < length)
            return false;
        reader.skip (length);
    }
}

/** The sub-blocks' bytes up to the zero length or the end; a cut-off sub-block keeps what was read. */
std::vector<std::uint8_t> readSubBlocks (ByteReader& reader)
{
    std::vector<std::uint8_t> bytes;
    while (! reader.atEnd())
    {
        const auto length = reader.read();
        if (length == 0)
            break;
        const auto available = std::min ((size_t) length, reader.remaining());
        bytes.insert (bytes.end(), reader.current(), reader.current() + available);
        reader.skip (available);
    }
    return bytes;
}

/** The image row of a data row in the four-pass interlace order. */
int interlacedRow (int dataRow, int height)
{
    // Each pair is a first row and a step. With height 10 the passes hold 2, 1, 2 and 5 rows: 0 8,
    // then 4, then 2 6, then 1 3 5 7 9. Data row 3 passes over the first two passes (3 - 2 - 1 =
    // 0) and returns row 2.
    static constexpr std::array<std::pair<int, int>, 4> passes { { { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } } };
    int index = dataRow;
    for (const auto& [start, step] : passes)
    {
        const int rowsInPass = start < height ? (height - start + step - 1) / step : 0;
        if (index < rowsInPass)
            return start + index * step;
        index -= rowsInPass;
    }
    return -1;
}
} // namespace

// Unpacks LZW codes of growing width into one colour index per byte. It returns what it has at the
// end code, at the end of the data or at a code that cannot occur, so the result may be shorter
// than the image and the caller must not count on its length.
std::vector<std::uint8_t> decodeGifLzw (const std::uint8_t* data, size_t size, int minimumCodeSize)
{
    std::vector<std::uint8_t> output;
    if (minimumCodeSize < 0 || minimumCodeSize > maxMinimumCodeSize)
        return output;

    const int clearCode = 1 << minimumCodeSize;
    const int endCode = clearCode + 1;
    std::vector<std::vector<std::uint8_t>> dictionary ((size_t) dictionarySize);
    int codeSize = 0;
    int nextCode = 0;
    int previousCode = -1;

    auto reset = [&]
    {
        // With a minimum size of 2, the clear code is 4, the end code 5, the first free code 6,
        // and codes start 3 bits wide.
        codeSize = minimumCodeSize + 1;
        nextCode = endCode + 1;
        for (int i = 0; i < dictionarySize; ++i)
        {
            dictionary[(size_t) i].clear();
            if (i < clearCode)
                dictionary[(size_t) i].push_back ((std::uint8_t) i);
        }
        // No previous code: the first code after a reset adds no dictionary entry.
        previousCode = -1;
    };
    reset();

    std::uint32_t bitBuffer = 0;
    int bitCount = 0;
    size_t position = 0;
    std::vector<std::uint8_t> entry;

    for (;;)
    {
        while (bitCount < codeSize)
        {
            if (position >= size)
                return output;
            // Bits fill from the low end. At most 11 are waiting when a byte is added, so the
            // buffer never holds more than 19 of its 32 bits.
            bitBuffer |= (std::uint32_t) data[position++] << bitCount;
            bitCount += 8;
        }
        // At most 12 bits wide, so the code is always a valid index into the 4096 dictionary
        // entries.
        const int code = (int) (bitBuffer & ((1u << codeSize) - 1));
        bitBuffer >>= codeSize;
        bitCount -= codeSize;

        if (code == endCode)
            return output;
        if (code == clearCode)
        {
            reset();
            continue;
        }

        if (code < nextCode && ! dictionary[(size_t) code].empty())
        {
            entry = dictionary[(size_t) code];
        }
        else if (code == nextCode && previousCode >= 0)
        {
            // The code names the entry about to be added, which must be the previous string plus
            // its own first index. With minimum size 2, the codes 4, 1, 6 give 1 and then 1 1.
            entry = dictionary[(size_t) previousCode];
            entry.push_back (entry.front());
        }
        else
        {
            return output;
        }

        output.insert (output.end(), entry.begin(), entry.end());

        // The new entry is the previous string plus the first index of this one, so entry has to
        // be known by now. Once all 4096 codes are taken nothing is added, and decoding goes on at
        // 12 bits until a clear code.
        if (previousCode >= 0 && nextCode < dictionarySize)
        {
            auto grown = dictionary[(size_t) previousCode];
            grown.push_back (entry.front());
            dictionary[(size_t) nextCode] = std::move (grown);
            ++nextCode;
            // With minimum size 2, the third code after a reset fills entry 7, nextCode becomes 8
            // and the codes that follow are 4 bits wide.
            if (nextCode == (1 << codeSize) && codeSize < maxCodeSize)
                ++codeSize;
        }
        previousCode = code;
    }
}

// Appends to frames and leaves earlier entries alone. Returns true if at least one frame was
// added, even when the data broke off later.
bool decodeGif (const void* data, size_t size, std::vector<GifFrame>& frames, int defaultFrameDelayMs)
{
    ByteReader reader (static_cast<const std::uint8_t*> (data), size);

    std::string header;
    for (int i = 0; i < 6; ++i)
        header += (char) reader.read();
    if (header != "GIF87a" && header != "GIF89a")
    {
        juce::Logger::writeToLog ("[GifBackground] Invalid GIF header: " + juce::String (header.c_str(), header.size()));
        return false;
    }

    const int canvasWidth = reader.read16();
    const int canvasHeight = reader.read16();
    const int screenFlags = reader.read();
    reader.skip (2); // background colour index and pixel aspect ratio are not used

    ColourTable globalTable;
    if ((screenFlags & 0x80) != 0)
        globalTable = readColourTable (reader, screenFlags);

    // A few header bytes may claim a canvas of 65535 x 65535 (17 GB); each frame is a copy of the canvas.
    if (canvasWidth <= 0 || canvasHeight <= 0 || canvasWidth > maxGifCanvasSide || canvasHeight > maxGifCanvasSide)
        return false;
    // Four bytes per ARGB pixel, used for the memory limit below.
    const auto frameBytes = (size_t) canvasWidth * (size_t) canvasHeight * 4;
    // Starts fully transparent. The software image type keeps the pixels in plain memory in the
    // PixelARGB layout that setPixel() writes.
    juce::Image canvas (juce::Image::ARGB, canvasWidth, canvasHeight, true, juce::SoftwareImageType());
    const auto framesBefore = frames.size();

    // These values come from a graphic control extension and apply to the image after it; without
    // one, the image gets the caller's default delay.
    int delayMs = defaultFrameDelayMs;
    int transparentIndex = -1;
    int disposalMethod = 0;

    while (! reader.atEnd())
    {
        const auto introducer = reader.read();
        if (introducer == 0x21)
        {
            if (reader.atEnd())
                break;
            const auto label = reader.read();
            if (label == 0xF9)
            {
                reader.skip (1); // block size
                const auto flags = reader.read();
                disposalMethod = (flags >> 2) & 7;
                // The file counts in hundredths of a second: 7 becomes 70 ms and 2 stays at 20 ms,
                // while 0 and 1 fall below the shortest delay and become 100 ms.
                delayMs = 10 * reader.read16();
                if (delayMs < shortestDelayMs)
                    delayMs = delayForTooShortMs;
                if ((flags & 1) != 0)
                {
                    transparentIndex = reader.read();
                }
                else
                {
                    reader.skip (1);
                    transparentIndex = -1;
                }
                if (reader.atEnd())
                    break;
                reader.skip (1); // block terminator, whatever its value
            }
            else if (! skipSubBlocks (reader))
            {
                // A sub-block ran past the end, so there is no next block to find.
                break;
            }
        }
        else if (introducer == 0x2C)
        {
            const int left = reader.read16();
            const int top = reader.read16();
            const int width = reader.read16();
            const int height = reader.read16();
            const int imageFlags = reader.read();

            // An image's own table replaces the global one for that image only. With neither, the
            // table is empty and no pixel is painted.
            auto table = globalTable;
            if ((imageFlags & 0x80) != 0)
                table = readColourTable (reader, imageFlags);
            const bool interlaced = (imageFlags & 0x40) != 0;

            const int minimumCodeSize = reader.read();
            // All sub-blocks are consumed first, so the reader stands at the next block even if
            // the decoder stops early.
            const auto compressed = readSubBlocks (reader);
            const auto indices = decodeGifLzw (compressed.data(), compressed.size(), minimumCodeSize);

            {
                const juce::Image::BitmapData pixels (canvas, juce::Image::BitmapData::readWrite);
                auto setPixel = [&] (int x, int y, juce::PixelARGB colour)
                {
                    if (x >= 0 && y >= 0 && x < canvasWidth && y < canvasHeight)
                        *reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y)) = colour;
                };

                // Only the part on the canvas: an image may claim 65535 x 65535 pixels in a few bytes.
                if (disposalMethod == 2)
                {
                    const auto cleared = juce::Rectangle<int> (left, top, width, height)
                                             .getIntersection ({ canvasWidth, canvasHeight });
                    for (int y = cleared.getY(); y < cleared.getBottom(); ++y)
                        for (int x = cleared.getX(); x < cleared.getRight(); ++x)
                            setPixel (x, y, juce::PixelARGB (0, 0, 0, 0));
                }

                size_t next = 0;
                // Stops when the indices run out; the rows not reached keep what the canvas showed
                // before.
                for (int dataRow = 0; dataRow < height && next < indices.size(); ++dataRow)
                {
                    const int row = interlaced ? interlacedRow (dataRow, height) : dataRow;
                    for (int c = 0; c < width && next < indices.size(); ++c)
                    {
                        const int index = indices[next++];
                        // The index is used up but the pixel stays as it was. Indices are 0 to
                        // 255, so a transparentIndex of -1 never matches.
                        if (index == transparentIndex || index >= (int) table.size())
                            continue;
                        setPixel (left + c, top + row, table[(size_t) index]);
                    }
                }
            }

            // Checked before the copy is made and counting only this call's frames: on a 1000 x
            // 500 canvas the third frame is allowed if 6,000,000 bytes are within the limit.
            if ((frames.size() - framesBefore + 1) * frameBytes > maxGifFramesBytes)
            {
                juce::Logger::writeToLog ("[GifBackground] Frames past the memory limit dropped");
                break;
            }
            GifFrame frame;
            // juce::Image shares its pixels when assigned; without a real copy, every frame would
            // show the last state of the canvas.
            frame.image = canvas.createCopy();
            frame.delayMs = delayMs;
            frames.push_back (std::move (frame));

            // The disposal method stays until the next graphic control extension.
            delayMs = defaultFrameDelayMs;
            // Otherwise the next image would lose the pixels of that colour as well.
            transparentIndex = -1;
        }
        else if (introducer == 0x3B)
        {
            break;
        }
        else
        {
            // The length of an unknown block is not known, so the next one cannot be found and
            // reading ends here.
            juce::Logger::writeToLog ("[GifBackground] Unknown block type: 0x" + juce::String::toHexString ((int) introducer));
            break;
        }
    }

    return frames.size() > framesBefore;
}

} // namespace tx5
