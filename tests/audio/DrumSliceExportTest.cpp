/*
 * Checks how DrumSliceService cuts a buffer into numbered WAV files, and the helpers that find and
 * remove quiet lead-ins. The export tests pass onset times directly, without detection, and read
 * the written files back to compare names, lengths and samples. The trimming tests call
 * trimLeadingSilence, detectBlipPattern and computeWindowRms on small buffers whose loud parts are
 * placed by sample or by 256-sample window. Most expected numbers can be derived from three rules:
 * pieces under ten samples are dropped, 64 samples are kept ahead of the first audible one, and a
 * short blip is passed over when at least three quiet windows follow it.
 */
#include "audio/DrumSliceService.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

constexpr double sampleRate = 44100.0;

/** Full-scale-ish noise everywhere, so no slice has leading silence to trim. */
juce::AudioBuffer<float> makeLoud (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    // The fixed seed makes equal calls return equal buffers.
    juce::Random random (7);
    // Every sample is at least 0.1. The channel number adds a further 0.1 each, so with the six
    // channels used below the values still stay within 1.0 and are not clipped in a 16-bit file.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, 0.1f + 0.4f * random.nextFloat() + 0.1f * (float) c);
    return buffer;
}

struct WrittenFile
{
    juce::String name;
    int channels = 0;
    int samples = 0;
    int bits = 0;
};

// Reads back what is really on disk. A file that cannot be opened is recorded as a failure and
// left out of the result, so the list may be shorter than the paths given.
std::vector<WrittenFile> describe (const juce::StringArray& paths)
{
    std::vector<WrittenFile> result;
    juce::WavAudioFormat wav;
    for (const auto& path : paths)
    {
        const juce::File file (path);
        // The reader takes over the released stream, and the true argument has the stream deleted
        // if no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
        {
            ADD_FAILURE() << "unreadable " << path;
            continue;
        }
        result.push_back ({ file.getFileName(), (int) reader->numChannels, (int) reader->lengthInSamples,
                            (int) reader->bitsPerSample });
    }
    return result;
}

juce::StringArray names (const std::vector<WrittenFile>& files)
{
    juce::StringArray result;
    for (const auto& file : files)
        result.add (file.name);
    return result;
}

juce::Array<int> lengths (const std::vector<WrittenFile>& files)
{
    juce::Array<int> result;
    for (const auto& file : files)
        result.add (file.samples);
    return result;
}

// Onsets are given in seconds for a buffer of two seconds; the lengths are those of the files
// expected on disk, in samples.
struct BoundaryCase
{
    const char* label;
    std::vector<double> onsets;
    std::vector<int> expectedLengths;
};

class SliceBoundaries : public ::testing::TestWithParam<BoundaryCase>
{
};

TEST_P (SliceBoundaries, CutBetweenConsecutiveTimesAndNumberWithoutGaps)
{
    const auto& c = GetParam();
    const auto folder = test::makeTempFolder (c.label);
    juce::Array<double> onsets;
    for (const auto time : c.onsets)
        onsets.add (time);

    DrumSliceService service;
    const auto files = describe (service.exportSlices (makeLoud (1, 88200), sampleRate, onsets, folder));
    juce::StringArray expectedNames;
    juce::Array<int> expectedLengths;
    // File numbers count written slices, not candidates, so a skipped piece leaves no hole in the
    // numbering.
    for (size_t i = 0; i < c.expectedLengths.size(); ++i)
    {
        expectedNames.add (juce::String::formatted ("sample_%03d.wav", (int) i));
        expectedLengths.add (c.expectedLengths[i]);
    }
    EXPECT_EQ (names (files), expectedNames);
    EXPECT_EQ (lengths (files), expectedLengths);
    for (const auto& file : files)
    {
        EXPECT_EQ (file.channels, 1);
        EXPECT_EQ (file.bits, 16);
    }
}

// Cuts run from 0 through each onset to the end at 88200. Onsets nine samples apart give a piece
// from 22050 to 22059 that is skipped, and the last slice has 88200 - 22059 = 66141 samples. Out
// of order, 22050 to 11025 is negative and skipped, but the next piece starts at 11025 and has
// 33075 samples, overlapping the first. An onset at 7 s is pulled back to the end, leaving 66150
// samples and then an empty piece.
INSTANTIATE_TEST_SUITE_P (
    Cases, SliceBoundaries,
    ::testing::Values (BoundaryCase { "two_onsets", { 0.5, 1.0 }, { 22050, 22050, 44100 } },
                       BoundaryCase { "onset_at_zero", { 0.0, 1.0 }, { 44100, 44100 } },
                       BoundaryCase { "no_onsets", {}, { 88200 } },
                       BoundaryCase { "nine_samples_skipped", { 0.5, 0.5 + 9 / sampleRate }, { 22050, 66141 } },
                       BoundaryCase { "ten_samples_written", { 0.5, 0.5 + 10 / sampleRate }, { 22050, 10, 66140 } },
                       BoundaryCase { "out_of_order", { 0.5, 0.25, 1.0 }, { 22050, 33075, 44100 } },
                       BoundaryCase { "beyond_the_end", { 0.5, 7.0 }, { 22050, 66150 } }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (SliceExport, ChannelLayoutFollowsTheSource)
{
    DrumSliceService service;
    for (const auto channels : { 1, 2, 3, 6 })
    {
        const auto folder = test::makeTempFolder ("channels");
        const auto source = makeLoud (channels, 20000);
        const auto paths = service.exportSlices (source, sampleRate, { 0.2 }, folder);
        ASSERT_EQ (paths.size(), 2) << channels;
        juce::AudioBuffer<float> read;
        double rate = 0;
        ASSERT_TRUE (test::readAudioFile (juce::File (paths[1]), read, rate));
        EXPECT_EQ (rate, sampleRate);
        // Mono and stereo keep their layout, while three or more channels become two.
        EXPECT_EQ (read.getNumChannels(), juce::jmin (channels, 2)) << channels;

        // The onset at 0.2 s is sample 0.2 * 44100 = 8820, where the second file starts.
        const auto start = 8820;
        for (const auto i : { 0, 100, 5000 })
        {
            if (channels <= 2)
            {
                for (int c = 0; c < channels; ++c)
                    EXPECT_NEAR (read.getSample (c, i), source.getSample (c, start + i), 2.0f / 32768.0f);
                continue;
            }
            // The expected fold-down is the plain mean of all channels. The tolerance of two
            // 16-bit steps covers rounding in the file.
            float mix = 0.0f;
            for (int c = 0; c < channels; ++c)
                mix += source.getSample (c, start + i) / (float) channels;
            EXPECT_NEAR (read.getSample (0, i), mix, 2.0f / 32768.0f) << channels;
            EXPECT_EQ (read.getSample (1, i), read.getSample (0, i)) << "the mix on both channels";
        }
    }
}

TEST (SliceExport, ZeroSamplesWriteNothingAndAStaleFileIsReplacedNotAppended)
{
    DrumSliceService service;
    const auto folder = test::makeTempFolder ("stale");
    EXPECT_TRUE (service.exportSlices (test::makeSilence (2, 0), sampleRate, { 0.5 }, folder).isEmpty());

    ASSERT_TRUE (test::writeAudioFile (folder.getChildFile ("sample_000.wav"), makeLoud (1, 50000), sampleRate));
    const auto files = describe (service.exportSlices (makeLoud (1, 1000), sampleRate, {}, folder));
    ASSERT_EQ (files.size(), 1u);
    EXPECT_EQ (files[0].samples, 1000);
    // 1000 mono samples of 16 bits take 2000 bytes plus the header. Anything left over from the
    // 50000-sample file would exceed the limit.
    EXPECT_LT (folder.getChildFile ("sample_000.wav").getSize(), 4000);
}

TEST (SliceExport, ReportsEachCandidateSliceIncludingSkippedOnes)
{
    DrumSliceService service;
    std::vector<juce::var> payloads;
    service.vizCallback_ = [&] (const juce::var& payload) { payloads.push_back (payload); };
    // Three onsets make four candidates. The second runs from 0.25 s to 0.25 s and is empty, yet
    // it is still reported and counted in the total.
    service.exportSlices (makeLoud (1, 44100), sampleRate, { 0.25, 0.25, 0.5 }, test::makeTempFolder ("progress"));
    ASSERT_EQ (payloads.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (payloads[(size_t) i]["type"].toString(), "slicing_progress");
        EXPECT_EQ ((int) payloads[(size_t) i]["slice_index"], i);
        EXPECT_EQ ((int) payloads[(size_t) i]["total_slices"], 4);
        // Progress is the index over the total, so the last report says 0.75 and not 1.
        EXPECT_FLOAT_EQ ((float) (double) payloads[(size_t) i]["progress"], (float) i / 4.0f);
    }
}

/** A 2-channel slice: silence, then a constant level from loudFrom on (all of channel 1 stays silent). */
juce::AudioBuffer<float> makeStep (int samples, int loudFrom, float level = 0.5f)
{
    auto buffer = test::makeSilence (2, samples);
    // With loudFrom equal to samples the loop does not run and the slice is completely silent.
    for (int i = loudFrom; i < samples; ++i)
        buffer.setSample (0, i, level);
    return buffer;
}

struct TrimCase
{
    const char* label;
    juce::AudioBuffer<float> slice;
    int expectedRemoved;
    int expectedLength;
};

class LeadingSilence : public ::testing::TestWithParam<TrimCase>
{
};

TEST_P (LeadingSilence, KeepsSixtyFourSamplesBeforeTheFirstAudibleOne)
{
    // A copy, because trimLeadingSilence changes the buffer in place and the parameter is const.
    auto c = GetParam();
    const auto original = c.slice;
    DrumSliceService service;
    EXPECT_EQ (service.trimLeadingSilence (c.slice, 3), c.expectedRemoved);
    ASSERT_EQ (c.slice.getNumSamples(), c.expectedLength);
    EXPECT_EQ (c.slice.getNumChannels(), 2);
    for (int i = 0; i < c.expectedLength; ++i)
        ASSERT_EQ (c.slice.getSample (0, i), original.getSample (0, i + c.expectedRemoved));
}

// A 20-sample blip opens window 0, then gapWindows quiet windows follow, and the steady part
// starts at 256 * (1 + gapWindows): sample 1024 for a gap of three, 768 for two.
juce::AudioBuffer<float> makeBlipThenHit (int gapWindows)
{
    auto buffer = makeStep (4096, 256 * (1 + gapWindows));
    for (int i = 0; i < 20; ++i)
        buffer.setSample (0, i, 0.5f);
    return buffer;
}

// Loud from 200 removes 200 - 64 = 136 samples, while loud from 40 has less than the margin ahead
// of it and loses nothing. A silent slice of 1000 keeps its last 64, but one of 255 is left alone.
// After a gap of three windows the blip goes too: 1024 - 64 = 960 samples are removed. A gap of
// two keeps everything from the blip on. A level of 0.002 still counts as audible, 0.00099 does
// not.
INSTANTIATE_TEST_SUITE_P (
    Cases, LeadingSilence,
    ::testing::Values (TrimCase { "loud_from_200", makeStep (300, 200), 136, 164 },
                       TrimCase { "loud_from_40", makeStep (300, 40), 0, 300 },
                       TrimCase { "loud_from_0", makeStep (300, 0), 0, 300 },
                       TrimCase { "just_below_audible", makeStep (1000, 0, 0.00099f), 936, 64 },
                       TrimCase { "silent", makeStep (1000, 1000), 936, 64 },
                       TrimCase { "short_and_silent", makeStep (255, 255), 0, 255 },
                       TrimCase { "blip_then_three_quiet_windows", makeBlipThenHit (3), 1024 - 64, 4096 - 960 },
                       TrimCase { "blip_then_two_quiet_windows", makeBlipThenHit (2), 0, 4096 },
                       TrimCase { "audible_but_below_blip_rms", makeStep (4096, 2000, 0.002f), 2000 - 64, 2096 + 64 }),
    [] (const auto& info) { return std::string (info.param.label); });

struct BlipCase
{
    const char* label;
    // Indices of the 256-sample windows that are filled with a steady level; the others stay
    // silent.
    std::vector<int> loudWindows;
    int numSamples;
    int expectedStart;
};

class BlipPattern : public ::testing::TestWithParam<BlipCase>
{
};

TEST_P (BlipPattern, FindsWhereTheMainContentStarts)
{
    const auto& c = GetParam();
    auto buffer = test::makeSilence (1, c.numSamples);
    for (const auto window : c.loudWindows)
        for (int i = window * 256; i < juce::jmin (c.numSamples, window * 256 + 256); ++i)
            buffer.setSample (0, i, 0.1f);
    DrumSliceService service;
    EXPECT_EQ (service.detectBlipPattern (buffer, 0.0031622776f), c.expectedStart);
}

// Results are start samples, window index times 256. Loud windows 1 and 5 have three quiet ones
// between them, so window 1 is passed over and 5 * 256 = 1280 is returned; with a gap of two the
// answer stays at window 1, sample 256. A blip with nothing after it is itself the start. In the
// last case window 4 holds only ten samples and still counts, giving 1024.
INSTANTIATE_TEST_SUITE_P (
    Cases, BlipPattern,
    ::testing::Values (BlipCase { "too_short", { 0 }, 256, 0 },
                       BlipCase { "all_quiet", {}, 4096, 0 },
                       BlipCase { "main_run_of_five", { 2, 3, 4, 5, 6 }, 4096, 512 },
                       BlipCase { "blip_gap_three", { 1, 5, 6, 7, 8, 9 }, 4096, 1280 },
                       BlipCase { "four_window_blip", { 0, 1, 2, 3, 7 }, 4096, 1792 },
                       BlipCase { "blip_gap_two", { 1, 4, 5, 6, 7, 8 }, 4096, 256 },
                       BlipCase { "blip_alone", { 2 }, 4096, 512 },
                       BlipCase { "short_last_window", { 0, 4 }, 4 * 256 + 10, 1024 }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (WindowRms, CountsEveryChannelAndClipsTheRange)
{
    juce::AudioBuffer<float> buffer (2, 10);
    buffer.clear();
    for (int i = 0; i < 10; ++i)
        buffer.setSample (0, i, 1.0f);
    // One of two channels is at full level, so the mean square is 10 / 20 = 0.5.
    EXPECT_FLOAT_EQ (computeWindowRms (buffer, 0, 10), std::sqrt (0.5f));
    // Only samples 8 and 9 exist in this range. Dividing by the requested 256 instead of the two
    // found would give a far smaller value.
    EXPECT_FLOAT_EQ (computeWindowRms (buffer, 8, 256), std::sqrt (0.5f));
    // With no samples in range the result has to be 0, not a division by zero.
    EXPECT_EQ (computeWindowRms (buffer, 10, 256), 0.0f);
    EXPECT_EQ (computeWindowRms (juce::AudioBuffer<float>(), 0, 256), 0.0f);
}

} // namespace
} // namespace tx5
