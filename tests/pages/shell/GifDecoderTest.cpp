#include "pages/shell/GifDecoder.h"

#include "pages/shell/GifTestFiles.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
using test::GifBuilder;

// Global table: 0 red, 1 green, 2 blue, 3 white.
const std::vector<std::uint32_t> palette { 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF };

std::vector<GifFrame> decode (const GifBuilder& gif, bool* ok = nullptr)
{
    std::vector<GifFrame> frames;
    const auto result = decodeGif (gif.bytes().data(), gif.bytes().size(), frames, 100);
    if (ok != nullptr)
        *ok = result;
    return frames;
}

juce::uint32 pixel (const GifFrame& frame, int x, int y)
{
    return frame.image.getPixelAt (x, y).getARGB();
}

} // namespace

TEST (GifDecoder, Gif87WithoutControlExtensionsPlaysAtTheDefaultDelay)
{
    GifBuilder gif ("GIF87a", 2, 2, palette);
    gif.image (0, 0, 2, 2, { 0, 1, 2, 3 }).image (0, 0, 2, 2, { 3, 2, 1, 0 }).trailer();
    const auto frames = decode (gif);
    ASSERT_EQ (frames.size(), 2u);
    EXPECT_EQ (frames[0].delayMs, 100);
    EXPECT_EQ (pixel (frames[0], 0, 0), 0xFFFF0000u);
    EXPECT_EQ (pixel (frames[0], 1, 0), 0xFF00FF00u);
    EXPECT_EQ (pixel (frames[0], 0, 1), 0xFF0000FFu);
    EXPECT_EQ (pixel (frames[1], 1, 1), 0xFFFF0000u);
}

namespace
{
struct DelayCase
{
    int field;
    int expectedMs;
};

class GifDelays : public ::testing::TestWithParam<DelayCase>
{
};
} // namespace

TEST_P (GifDelays, ShortDelaysBecome100Ms)
{
    GifBuilder gif ("GIF89a", 1, 1, palette);
    gif.controlExtension (GetParam().field, 0).image (0, 0, 1, 1, { 1 }).image (0, 0, 1, 1, { 2 }).trailer();
    const auto frames = decode (gif);
    ASSERT_EQ (frames.size(), 2u);
    EXPECT_EQ (frames[0].delayMs, GetParam().expectedMs);
    EXPECT_EQ (frames[1].delayMs, 100); // the delay is reset after each image
}

INSTANTIATE_TEST_SUITE_P (Fields, GifDelays,
                          ::testing::Values (DelayCase { 0, 100 }, DelayCase { 1, 100 }, DelayCase { 2, 20 }, DelayCase { 7, 70 },
                                             DelayCase { 150, 1500 }));

TEST (GifDecoder, DisposalTwoKeepsClearingLaterImagesUntilTheNextExtension)
{
    GifBuilder gif ("GIF89a", 3, 1, palette);
    gif.image (0, 0, 3, 1, { 3, 3, 3 })                                 // all white
        .controlExtension (10, 2, 0)                                     // restore to background, index 0 transparent
        .image (0, 0, 2, 1, { 0, 1 })                                    // clears x 0..1, draws green at 1
        .image (1, 0, 2, 1, { 5, 5 }, false, {}, 3)                      // clears x 1..2, indices past the table
        .controlExtension (10, 1)                                        // disposal back to "leave"
        .image (2, 0, 1, 1, { 2 })
        .trailer();
    const auto frames = decode (gif);
    ASSERT_EQ (frames.size(), 4u);
    EXPECT_EQ (pixel (frames[1], 0, 0), 0u);
    EXPECT_EQ (pixel (frames[1], 1, 0), 0xFF00FF00u);
    EXPECT_EQ (pixel (frames[1], 2, 0), 0xFFFFFFFFu);
    EXPECT_EQ (pixel (frames[2], 1, 0), 0u); // cleared although its own extension came earlier
    EXPECT_EQ (pixel (frames[2], 2, 0), 0u);
    EXPECT_EQ (pixel (frames[3], 2, 0), 0xFF0000FFu);
    EXPECT_EQ (pixel (frames[3], 1, 0), 0u);
}

TEST (GifDecoder, ImagePastTheCanvasAndIndicesPastTheTableLeavePixelsAlone)
{
    GifBuilder gif ("GIF89a", 2, 2, { 0xFF0000, 0x00FF00 });
    gif.image (0, 0, 2, 2, { 0, 0, 0, 0 })
        .image (1, 1, 2, 2, { 1, 1, 1, 1 })                                // only (1, 1) is on the canvas
        .image (0, 0, 2, 1, { 3, 1 }, false, {}, 2)                        // index 3 is past the 2-entry table
        .trailer();
    const auto frames = decode (gif);
    ASSERT_EQ (frames.size(), 3u);
    EXPECT_EQ (pixel (frames[1], 1, 1), 0xFF00FF00u);
    EXPECT_EQ (pixel (frames[1], 0, 1), 0xFFFF0000u);
    EXPECT_EQ (pixel (frames[2], 0, 0), 0xFFFF0000u);
    EXPECT_EQ (pixel (frames[2], 1, 0), 0xFF00FF00u);
}

TEST (GifDecoder, InterlacedRowsFollowTheFourPasses)
{
    // Height 16, width 1: data row j carries colour index j % 4, so each image row shows which data row landed.
    std::vector<std::uint8_t> indices;
    for (int j = 0; j < 16; ++j)
        indices.push_back ((std::uint8_t) (j % 4));
    GifBuilder gif ("GIF89a", 1, 16, palette);
    gif.image (0, 0, 1, 16, indices, true).trailer();
    const auto frames = decode (gif);
    ASSERT_EQ (frames.size(), 1u);

    // Pass order: 0 8 | 4 12 | 2 6 10 14 | 1 3 5 7 9 11 13 15
    const int dataRowOfImageRow[16] = { 0, 8, 4, 9, 2, 10, 5, 11, 1, 12, 6, 13, 3, 14, 7, 15 };
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ (pixel (frames[0], 0, row), juce::Colour (0xFF000000 | palette[(size_t) (dataRowOfImageRow[row] % 4)]).getARGB())
            << "row " << row;
}

TEST (GifDecoder, LocalTableReplacesTheGlobalOneForItsImage)
{
    GifBuilder gif ("GIF89a", 1, 1, palette);
    gif.image (0, 0, 1, 1, { 0 }, false, { 0x123456, 0x654321 }).image (0, 0, 1, 1, { 0 }).trailer();
    const auto frames = decode (gif);
    ASSERT_EQ (frames.size(), 2u);
    EXPECT_EQ (pixel (frames[0], 0, 0), 0xFF123456u);
    EXPECT_EQ (pixel (frames[1], 0, 0), 0xFFFF0000u);
}

TEST (GifDecoder, HeaderAndBlockErrors)
{
    {
        test::LogCapture logger;
        GifBuilder gif ("GIF88b", 1, 1, palette);
        bool ok = true;
        decode (gif, &ok);
        EXPECT_FALSE (ok);
        EXPECT_EQ (logger.lines(), juce::StringArray ("[GifBackground] Invalid GIF header: GIF88b"));
    }
    {
        test::LogCapture logger;
        GifBuilder gif ("GIF89a", 1, 1, palette);
        gif.image (0, 0, 1, 1, { 1 }).rawByte (0x00).image (0, 0, 1, 1, { 2 });
        const auto frames = decode (gif);
        EXPECT_EQ (frames.size(), 1u); // decoding ends at the unknown block
        EXPECT_EQ (logger.lines(), juce::StringArray ("[GifBackground] Unknown block type: 0x0"));
    }
    {
        GifBuilder gif ("GIF89a", 1, 1, palette);
        gif.comment ("skipped").trailer();
        bool ok = true;
        EXPECT_TRUE (decode (gif, &ok).empty());
        EXPECT_FALSE (ok);
    }
}

TEST (GifDecoder, CanvasesPastTheSideLimitAreRefusedBeforeAnyAllocation)
{
    for (const auto& [width, height] : { std::pair { 65535, 65535 }, std::pair { maxGifCanvasSide + 1, 1 },
                                         std::pair { 1, maxGifCanvasSide + 1 } })
    {
        GifBuilder gif ("GIF89a", width, height, palette);
        gif.image (0, 0, 1, 1, { 1 }).trailer();
        bool ok = true;
        EXPECT_TRUE (decode (gif, &ok).empty()) << width << "x" << height;
        EXPECT_FALSE (ok);
    }
}

TEST (GifDecoder, DisposalOfAnImageFarLargerThanTheCanvasClearsOnlyTheCanvas)
{
    GifBuilder gif ("GIF89a", 2, 2, palette);
    gif.controlExtension (10, 2).image (0, 0, 65535, 65535, { 1 }).trailer();
    const auto frames = decode (gif); // cleared 4 pixels, not 4 billion
    ASSERT_EQ (frames.size(), 1u);
    EXPECT_EQ (pixel (frames[0], 1, 1), 0u);
}

TEST (GifDecoder, TruncatedFileKeepsTheFramesBeforeTheCut)
{
    GifBuilder gif ("GIF89a", 4, 4, palette);
    const std::vector<std::uint8_t> sixteen (16, 2);
    gif.image (0, 0, 4, 4, sixteen);
    const auto firstImageEnd = gif.bytes().size();
    gif.image (0, 0, 4, 4, std::vector<std::uint8_t> (16, 1));

    std::vector<GifFrame> cutBeforeSecond;
    decodeGif (gif.bytes().data(), firstImageEnd, cutBeforeSecond, 100);
    EXPECT_EQ (cutBeforeSecond.size(), 1u);

    // Cuts in the last bytes of the second image's data: its first pixels still decode.
    for (size_t cut = gif.bytes().size() - 1; cut > gif.bytes().size() - 4; --cut)
    {
        std::vector<GifFrame> frames;
        decodeGif (gif.bytes().data(), cut, frames, 100);
        ASSERT_GE (frames.size(), 1u) << cut;
        EXPECT_EQ (pixel (frames[0], 3, 3), 0xFF0000FFu);
        if (frames.size() == 2)
        {
            EXPECT_EQ (pixel (frames[1], 0, 0), 0xFF00FF00u); // a cut inside the second image keeps what was read
        }
    }
}

TEST (GifLzw, ClearAndEndCodesAndCorruptCodes)
{
    // minimum code size 2: clear 4, end 5, codes of 3 bits.
    const std::vector<std::uint8_t> literals { 1, 2, 3, 0, 1 };
    auto data = GifBuilder::literalLzw (literals, 2);
    EXPECT_EQ (decodeGifLzw (data.data(), data.size(), 2), literals);

    // 3-bit codes, LSB first: clear(4), 1, 7 (far beyond the next free code 6): stops after "1".
    const std::uint8_t corrupt[] = { (std::uint8_t) (4 | (1 << 3) | (7 << 6)), (std::uint8_t) (7 >> 2) };
    EXPECT_EQ (decodeGifLzw (corrupt, sizeof (corrupt), 2), std::vector<std::uint8_t> ({ 1 }));

    // clear, 1, then code 6 == next free code: "1" + "1", then end (5).
    const std::uint8_t repeat[] = { (std::uint8_t) (4 | (1 << 3) | (6 << 6)), (std::uint8_t) ((6 >> 2) | (5 << 1)) };
    EXPECT_EQ (decodeGifLzw (repeat, sizeof (repeat), 2), std::vector<std::uint8_t> ({ 1, 1, 1 }));

    EXPECT_TRUE (decodeGifLzw (data.data(), data.size(), 12).empty()); // past the dictionary: rejected
}

TEST (GifDecoder, OurBackgroundFilesDecodeCompletely)
{
    for (const auto* name : { "CAMPO_optimized.gif", "LAVA_optimized.gif" })
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (juce::File (TX5_SOURCE_DIR).getChildFile ("BACKGROUNDS").getChildFile (name).loadFileAsData (bytes)) << name;
        std::vector<GifFrame> frames;
        ASSERT_TRUE (decodeGif (bytes.getData(), bytes.getSize(), frames, 100)) << name;
        ASSERT_EQ (frames.size(), 12u) << name;
        for (const auto& frame : frames)
        {
            EXPECT_EQ (frame.delayMs, 100);
            ASSERT_EQ (frame.image.getWidth(), 320);
            // A desynchronised code width would end the data early and leave transparent pixels.
            for (int y = 0; y < frame.image.getHeight(); y += 7)
                for (int x = 0; x < frame.image.getWidth(); x += 7)
                    ASSERT_EQ (frame.image.getPixelAt (x, y).getAlpha(), 255) << name << " " << x << "," << y;
            ASSERT_EQ (frame.image.getPixelAt (319, 179).getAlpha(), 255);
        }
    }
}

} // namespace tx5
