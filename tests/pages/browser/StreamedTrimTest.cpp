#include "DrumLibraryTestSupport.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/DetachedJobs.h"
#include "core/platform/UserFolders.h"
#include "support/LogCapture.h"
#include "support/MemoryLimit.h"

#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace tx5
{
namespace
{

constexpr int wavHeaderBytes = 44; // the sparse writer's canonical header
constexpr int markedFrames = 4096;

/** Writes a counter into frames [from, from + count) of a 16-bit stereo sparse WAV, left and right apart, so a cut
    one frame off shows. */
bool markFrames (const juce::File& file, juce::int64 from, juce::int64 count, int seed)
{
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
    if (fd < 0)
        return false;
    constexpr int chunkFrames = 65536;
    std::vector<std::int16_t> frames ((size_t) chunkFrames * 2);
    bool ok = true;
    for (juce::int64 done = 0; ok && done < count; done += chunkFrames)
    {
        const auto n = (int) juce::jmin ((juce::int64) chunkFrames, count - done);
        for (int i = 0; i < n; ++i)
        {
            const auto k = (juce::int64) seed + done + i;
            frames[(size_t) i * 2] = (std::int16_t) (k % 30000 + 1);
            frames[(size_t) i * 2 + 1] = (std::int16_t) -((3 * k) % 30000 + 1);
        }
        const auto bytes = (ssize_t) n * 4;
        ok = ::pwrite (fd, frames.data(), (size_t) bytes, (off_t) (wavHeaderBytes + (from + done) * 4)) == bytes;
    }
    return ::close (fd) == 0 && ok;
}

/** Where the data chunk of a WAV file starts and how long it is, or (-1, 0). */
std::pair<juce::int64, juce::int64> dataChunkOf (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return { -1, 0 };
    in.setPosition (12);
    while (! in.isExhausted())
    {
        char id[4] {};
        if (in.read (id, 4) != 4)
            break;
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        if (std::memcmp (id, "data", 4) == 0)
            return { in.getPosition(), size };
        in.setPosition (in.getPosition() + size + (size & 1));
    }
    return { -1, 0 };
}

/** Whether count bytes of a from offset a equal those of b from offset b, read a megabyte at a time. */
bool sameBytes (const juce::File& a, juce::int64 fromA, const juce::File& b, juce::int64 fromB, juce::int64 count)
{
    juce::FileInputStream inA (a), inB (b);
    if (! inA.openedOk() || ! inB.openedOk() || ! inA.setPosition (fromA) || ! inB.setPosition (fromB))
        return false;
    constexpr int blockBytes = 1 << 20;
    juce::HeapBlock<char> blockA (blockBytes), blockB (blockBytes);
    for (juce::int64 done = 0; done < count;)
    {
        const auto n = (int) juce::jmin ((juce::int64) blockBytes, count - done);
        if (inA.read (blockA, n) != n || inB.read (blockB, n) != n || std::memcmp (blockA, blockB, (size_t) n) != 0)
            return false;
        done += n;
    }
    return true;
}

bool sameFiles (const juce::File& a, const juce::File& b)
{
    return a.getSize() == b.getSize() && sameBytes (a, 0, b, 0, a.getSize());
}

juce::int64 freeBytesIn (const juce::File& folder)
{
    struct statvfs info {};
    if (::statvfs (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;
    return (juce::int64) info.f_bavail * (juce::int64) info.f_frsize;
}

/** The longest time between two ticks of a 10 ms timer on the message thread while it lives. */
class MessageThreadGaps : private juce::Timer
{
public:
    MessageThreadGaps() { startTimer (10); }
    ~MessageThreadGaps() override { stopTimer(); }
    double longestMs() const noexcept { return longest_; }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (last_ > 0.0)
            longest_ = juce::jmax (longest_, now - last_);
        last_ = now;
    }
    double last_ = 0.0;
    double longest_ = 0.0;
};

class StreamedTrim : public test::DrumLibraryFixture
{
protected:
    void TearDown() override
    {
        test::DrumLibraryFixture::TearDown();
        waitForDetachedJobs (60000);
    }

    SampleBrowserPage::Tile* tileOf (const juce::File& file) const
    {
        for (int i = 0; i < page_->getNumTiles(); ++i)
            if (auto* tile = page_->getTile (i); tile != nullptr && tile->file_ == file)
                return tile;
        return nullptr;
    }

    void waitForTrimOf (const juce::File& file, int timeoutMs = 120000)
    {
        ASSERT_TRUE (test::pumpUntil ([&] { return ! page_->isTrimRunning (file); }, timeoutMs)) << file.getFileName();
    }

    /** A long sparse 16-bit stereo WAV with marked frames on both sides of each cut [start, end) the handles give. */
    juce::File makeMarkedSparseWav (const juce::File& folder, juce::int64 frames, float start, float end)
    {
        const auto file = folder.getChildFile ("long.wav");
        EXPECT_TRUE (test::writeSparseWav (file, 2, 44100, frames));
        const auto first = (juce::int64) ((float) frames * start);
        const auto last = (juce::int64) ((float) frames * end);
        // A twentieth of it is not quiet, so the analysis does not take it for silence and keeps it in the grid.
        EXPECT_TRUE (markFrames (file, 0, frames / 16, 5));
        EXPECT_TRUE (markFrames (file, first - markedFrames / 2, markedFrames, 1));
        EXPECT_TRUE (markFrames (file, last - markedFrames / 2, markedFrames, 7));
        return file;
    }

    /** The trimmed file's data is byte for byte the original's frames [first, last); the header says so. */
    static void expectKeptRange (const juce::File& trimmed, const juce::File& reference, juce::int64 first, juce::int64 last)
    {
        const auto [offset, size] = dataChunkOf (trimmed);
        ASSERT_GT (offset, 0);
        EXPECT_EQ (size, (last - first) * 4);
        EXPECT_TRUE (sameBytes (trimmed, offset, reference, wavHeaderBytes + first * 4, (last - first) * 4));
        juce::AudioFormatManager formats;
        registerBasicFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (trimmed));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, last - first);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, 16u);
    }
};

// Forty minutes of stereo through the tile's trim button, in a process that could not hold them decoded: the
// message thread goes on, the memory stays near one block, the range is kept byte for byte and the undo puts
// every byte back.
TEST_F (StreamedTrim, AFortyMinuteWavIsTrimmedThroughTheTileByteExactWithoutHoldingItAndUndoneByteExact)
{
    const auto folder = test::makeTempFolder ("longTrim");
    constexpr juce::int64 frames = 40LL * 60 * 44100;
    constexpr float start = 0.4f, end = 0.6f;
    const auto file = makeMarkedSparseWav (folder, frames, start, end);
    // The same bytes, made the same way.
    const auto reference = makeMarkedSparseWav (test::makeTempFolder ("longTrimReference"), frames, start, end);
    ASSERT_TRUE (sameFiles (file, reference));
    loadAndWait (folder, 1);
    waitForAnalysisEnd(); // the grid stays as it is from here on
    auto* tile = tileOf (file);
    ASSERT_NE (tile, nullptr);
    tile->setTrimRange (start, end);
    ASSERT_TRUE (tile->getTrimButton().isVisible());

    {
        const test::ScopedMemoryLimit limit (1u << 30);
        const test::PeakMemoryGrowth peak;
        const MessageThreadGaps gaps;
        tile->getTrimButton().onClick();
        EXPECT_TRUE (page_->isTrimRunning (file)) << "the trim runs on a worker";
        EXPECT_TRUE (tile->isTrimWorking());
        EXPECT_FALSE (tile->getTrimButton().isEnabled());
        waitForTrimOf (file);
        EXPECT_LT (gaps.longestMs(), 1000.0) << "the message thread was held";
        if (peak.isAvailable())
        {
            EXPECT_LT (peak.bytes(), (std::size_t) 200 * 1024 * 1024 * test::residentMemoryScale);
        }
    }
    ASSERT_TRUE (warnings_.isEmpty()) << warnings_.joinIntoString ("\n");
    tile = tileOf (file); // the grid may have been built again meanwhile
    ASSERT_NE (tile, nullptr);
    EXPECT_FALSE (tile->hasTrim());
    EXPECT_FALSE (tile->isTrimWorking());
    expectKeptRange (file, reference, (juce::int64) ((float) frames * start), (juce::int64) ((float) frames * end));

    ASSERT_TRUE (page_->hasTrimBackup (file));
    {
        const MessageThreadGaps gaps;
        page_->undoTrim (tile->index_);
        EXPECT_TRUE (page_->isTrimRunning (file)) << "the undo runs on a worker";
        waitForTrimOf (file);
        EXPECT_LT (gaps.longestMs(), 1000.0) << "the message thread was held";
    }
    EXPECT_TRUE (sameFiles (file, reference));
    EXPECT_FALSE (page_->hasTrimBackup (file));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "no work file stays";
}

// The largest 16-bit stereo WAV there is, cut to a short range near its end.
TEST_F (StreamedTrim, AFourGigabyteWavKeepsAShortRangeNearItsEnd)
{
    const auto folder = test::makeTempFolder ("hugeTrim");
    // The backup is a real copy of every byte, and the kept range and a work file take a little more.
    constexpr juce::int64 neededBytes = 9LL << 30;
    if (freeBytesIn (folder) < neededBytes || freeBytesIn (getPrivateTempFolder()) < neededBytes)
        GTEST_SKIP() << "needs about 9 GB free in the temporary folder";
    constexpr auto frames = test::largestStereoWavFrames;
    constexpr float start = 0.995f, end = 0.999f;
    const auto file = makeMarkedSparseWav (folder, frames, start, end);
    loadAndWait (folder, 1);
    auto* tile = tileOf (file);
    ASSERT_NE (tile, nullptr);
    tile->setTrimRange (start, end);
    {
        const test::ScopedMemoryLimit limit (1u << 30);
        const MessageThreadGaps gaps;
        tile->getTrimButton().onClick();
        waitForTrimOf (file, 300000);
        EXPECT_LT (gaps.longestMs(), 1000.0) << "the message thread was held";
    }
    ASSERT_TRUE (warnings_.isEmpty()) << warnings_.joinIntoString ("\n");
    const auto backup = page_->getTrimBackups().at (file.getFullPathName());
    expectKeptRange (file, backup, (juce::int64) ((float) frames * start), (juce::int64) ((float) frames * end));
    backup.deleteFile();
}

// A compressed stream's header is no proof of its length: the cut falls on the audio it really holds.
struct ClaimCase
{
    const char* name;
    const char* fileName;
};

class CompressedTrimLength : public StreamedTrim, public ::testing::WithParamInterface<ClaimCase>
{
};

TEST_P (CompressedTrimLength, IsTheLengthTheDecoderCounts)
{
    constexpr int realSamples = 44100;
    const auto folder = test::makeTempFolder ("claimedTrim");
    const auto file = folder.getChildFile (GetParam().fileName);
    const auto bytes = file.hasFileExtension ("flac") ? test::makeFlacClaimingSamples (realSamples, 40LL * 60 * 44100)
                                                      : test::makeOggClaimingChannels (2, realSamples, 40LL * 60 * 44100);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    // What a whole decode gives (a Vorbis stream's last block is whole), far short of the claim.
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    juce::AudioBuffer<float> whole;
    double rate = 0.0;
    ASSERT_TRUE (readWholeFile (formats, file, whole, rate, DecodeBudget::song()));
    const auto held = (juce::int64) whole.getNumSamples();
    ASSERT_LT (held, realSamples + 1024);
    const auto kept = (juce::int64) ((float) held * 0.75f) - (juce::int64) ((float) held * 0.25f);
    loadLibraryAndWait (folder, 1);
    auto* tile = tileOf (file);
    ASSERT_NE (tile, nullptr);
    test::LogCapture logs;
    tile->setTrimRange (0.25f, 0.75f);
    page_->applyTrim (tile->index_);
    waitForTrimOf (file);
    EXPECT_TRUE (logs.contains ("[Trim] File trimmed successfully: " + file.getFileName() + " (" + juce::String (kept) + " of "
                                + juce::String (held) + " samples kept)"))
        << logs.lines().joinIntoString ("\n");
    juce::AudioBuffer<float> trimmed;
    ASSERT_TRUE (readWholeFile (formats, file, trimmed, rate, DecodeBudget::song()));
    EXPECT_EQ (trimmed.getNumSamples(), kept);
}

INSTANTIATE_TEST_SUITE_P (Formats, CompressedTrimLength,
                          ::testing::Values (ClaimCase { "Flac", "claim.flac" }, ClaimCase { "Ogg", "claim.ogg" }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tx5
