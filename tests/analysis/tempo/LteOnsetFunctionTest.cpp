/*
 * Checks the steps that turn audio into an onset detection function (ODF) and its peaks. A
 * DecimatingLteAudioReader lowers the rate, FrameSource cuts the result into windowed frames, and
 * computeOnsetFunction reduces these to one value per frame. The clip is treated as a circle
 * throughout: frames wrap past the end, the moving average wraps, and the first and last ODF
 * values are neighbours. Many tests therefore rotate the input and expect the output to rotate
 * with it, or look closely at the two ends.
 */
#include "analysis/tempo/LteOnsetFunction.h"

#include "LteTestReader.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace tx5
{

// The approximation is off by about 0.0055 at 1 and at 2, so code that needs an exact zero for an
// input of 1 can't rely on it.
TEST (LteFastLog2, IsCloseToLog2AndNotZeroAtOne)
{
    EXPECT_NEAR (LTE::fastLog2 (1.0f), 0.0054536f, 1.0e-6f);
    EXPECT_NEAR (LTE::fastLog2 (2.0f), 1.0054536f, 1.0e-6f);
    for (auto y : { 0.3f, 1.5f, 3.0f, 17.0f, 1000.0f, 123456.0f })
        EXPECT_NEAR (LTE::fastLog2 (y), std::log2 (y), 0.01f) << y;
}

// A periodic Hann of 8 points sums to 4 before scaling. Point 0 is zero and has no mirror partner,
// so the symmetry check starts at 1 and pairs i with 8 - i.
TEST (LteWindow, PeriodicHannSumsToOne)
{
    const auto w = LTE::normalisedHann (8);
    ASSERT_EQ (w.size(), 8u);
    EXPECT_EQ (w[0], 0.0f);
    for (int i = 1; i < 8; ++i)
        EXPECT_FLOAT_EQ (w[(size_t) i], w[(size_t) (8 - i)]);
    EXPECT_NEAR (std::accumulate (w.begin(), w.end(), 0.0f), 1.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (w[4], 0.25f) << "the peak of 1 over a sum of 4";
}

struct FrameCase
{
    double rate;
    double seconds;
    std::int64_t decimatedSamples;
    int frameSize;
    int frameCount;
    double hop;
    std::int64_t firstFrameStart;
};

class LteFrames : public ::testing::TestWithParam<FrameCase>
{
};

// Frames come at 100 per second of audio and the hop is samples / frames, which need not be whole:
// 88200 / 400 = 220.5. In each row frame 0 ends one hop, rounded up, past the start of the clip:
// 221 - 1024 = -803, which wraps to 88200 - 803 = 87397.
TEST_P (LteFrames, SizeCountHopAndFirstStartFollowTheRate)
{
    const auto& c = GetParam();
    // The samples are all zero because only the length and rate matter here.
    const test::RecordingLteReader clip (std::vector<float> ((size_t) std::lround (c.rate * c.seconds)), c.rate);
    const LTE::DecimatingLteAudioReader decimated (clip);
    const LTE::FrameSource frames (decimated);
    EXPECT_EQ (frames.getNumSamples(), c.decimatedSamples);
    EXPECT_EQ (frames.getFrameSize(), c.frameSize);
    EXPECT_EQ (frames.getFrameCount(), c.frameCount);
    EXPECT_DOUBLE_EQ (frames.getHop(), c.hop);
    EXPECT_EQ (frames.getFrameStart (0), c.firstFrameStart);
}

INSTANTIATE_TEST_SUITE_P (
    Rates, LteFrames,
    ::testing::Values (FrameCase { 44100.0, 4.0, 88200, 1024, 400, 220.5, 87397 },
                       FrameCase { 48000.0, 4.0, 96000, 1024, 400, 240.0, 95216 },
                       FrameCase { 88200.0, 4.0, 88200, 1024, 400, 220.5, 87397 },
                       FrameCase { 16000.0, 4.0, 64000, 1024, 400, 160.0, 64000 - 864 },
                       FrameCase { 11025.0, 4.0, 44100, 512, 400, 110.25, 44100 - 401 }));

// Doubling the rate doubles the size, so a frame spans about 46 ms at 11025, 22050 and 44100 Hz
// alike. Sizes stay powers of two, which is why 24000 Hz shares 1024 with 22050 Hz.
TEST (LteFrames, FrameSizeDoublesWithEachOctaveOfRate)
{
    EXPECT_EQ (LTE::FrameSource::frameSizeFor (44100.0), 2048);
    EXPECT_EQ (LTE::FrameSource::frameSizeFor (22050.0), 1024);
    EXPECT_EQ (LTE::FrameSource::frameSizeFor (24000.0), 1024);
    EXPECT_EQ (LTE::FrameSource::frameSizeFor (11025.0), 512);
    EXPECT_EQ (LTE::FrameSource::frameSizeFor (1.0), 2) << "never below two points";
}

// Frame k ends about (k + 1) * 220.5 samples into the clip, so it wraps while that is less than
// 1024: frame 3 ends at 882 and still wraps, frame 4 ends near 1102 and does not.
TEST (LteFrames, TheFirstFourFramesWrapAroundTheEnd)
{
    const test::RecordingLteReader clip (std::vector<float> (88200, 0.5f), 22050.0);
    const LTE::FrameSource frames (clip);
    std::vector<float> frame (1024);
    for (int k = 0; k < 5; ++k)
    {
        clip.reads.clear();
        frames.read (k, frame.data());
        // Two reads are made even when nothing wraps; the second then has a count of 0.
        ASSERT_EQ (clip.reads.size(), 2u);
        EXPECT_EQ (clip.reads[1].start, 0);
        EXPECT_EQ (clip.reads[0].count + clip.reads[1].count, 1024);
        EXPECT_EQ (clip.reads[1].count > 0, k < 4) << "frame " << k;
        if (k == 0)
        {
            EXPECT_EQ (clip.reads[0].start, 87397);
            EXPECT_EQ (clip.reads[0].count, 803);
            EXPECT_EQ (clip.reads[1].count, 221);
        }
    }
    // The loop leaves frame 4 in the buffer. Its samples are all 0.5, so their weighted sum is 0.5
    // times the window's sum of 1.
    EXPECT_FLOAT_EQ (std::accumulate (frame.begin(), frame.end(), 0.0f), 0.5f) << "windowed by a Hann of sum 1";
}

// 500 samples at 22050 Hz last 2.27 hundredths of a second, which gives two frames. A frame longer
// than the clip must not go round the circle twice; what the clip can't fill is set to zero.
TEST (LteFrames, AClipShorterThanAFrameLeavesTheRestZero)
{
    const test::RecordingLteReader clip (std::vector<float> (500, 1.0f), 22050.0);
    const LTE::FrameSource frames (clip);
    ASSERT_EQ (frames.getFrameCount(), 2);
    // The 7s show up any element that read leaves untouched instead of clearing.
    std::vector<float> frame (1024, 7.0f);
    for (int k = 0; k < 2; ++k)
        frames.read (k, frame.data()); // the reader fails the test on a read outside the clip
    // Frame 1 reads 24 samples from 476 and then the whole clip: 524 of 1024 filled, the first windowed to 0.
    EXPECT_EQ (std::count_if (frame.begin(), frame.begin() + 524, [] (float v) { return v != 0.0f; }), 523);
    EXPECT_TRUE (std::all_of (frame.begin() + 524, frame.end(), [] (float v) { return v == 0.0f; }));
}

TEST (LteMovingAverage, SizesAtOneHundredValuesPerSecond)
{
    const auto size = LTE::movingAverageSize (100.0);
    EXPECT_EQ (size.m, 5);
    EXPECT_EQ (size.h, 11);
    EXPECT_EQ (size.l, 23);
}

TEST (LteMovingAverage, WrapsAroundAndFloorsAtZero)
{
    std::mt19937 generator (3);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    std::vector<float> raw (120);
    // About one value in ten may reach 5 and the rest stay below 0.1, so there are spikes standing
    // out from a low floor.
    for (auto& v : raw)
        v = value (generator) < 0.1f ? 5.0f * value (generator) : 0.1f * value (generator);

    auto plain = raw;
    LTE::subtractMovingAverage (plain, 100.0);
    auto rotated = raw;
    // Element 37 moves to the front. The comparison below is exact, so even the rounding may not
    // depend on where the vector starts, as it would with a running sum carried along from element
    // 0.
    std::rotate (rotated.begin(), rotated.begin() + 37, rotated.end());
    LTE::subtractMovingAverage (rotated, 100.0);
    std::rotate (plain.begin(), plain.begin() + 37, plain.end());
    EXPECT_EQ (rotated, plain) << "a circular average commutes with rotation";
    EXPECT_TRUE (std::all_of (plain.begin(), plain.end(), [] (float v) { return v >= 0.0f; }));

    // The average of the constant is 2, and 2 - 1.5 * 2 = -1 is floored to 0.
    std::vector<float> constant (50, 2.0f);
    LTE::subtractMovingAverage (constant, 100.0);
    EXPECT_EQ (constant, std::vector<float> (50, 0.0f)) << "1.5 x the average lies above a constant";
}

struct PeakCase
{
    std::vector<float> odf;
    std::vector<int> peaks;
};

class LtePeaks : public ::testing::TestWithParam<PeakCase>
{
};

// A peak must exceed both neighbours, so the plateau 1, 1 has none and a single value, being its
// own neighbour, isn't one. In { 3, 0, 1, 0, 2 } index 0 beats index 4 across the ends, which also
// rules index 4 out.
TEST_P (LtePeaks, StrictMaximaWithCircularNeighbours)
{
    EXPECT_EQ (LTE::findOdfPeaks (GetParam().odf), GetParam().peaks);
}

INSTANTIATE_TEST_SUITE_P (Shapes, LtePeaks,
                          ::testing::Values (PeakCase { { 0.0f, 1.0f, 1.0f, 0.0f }, {} }, PeakCase { { 5.0f }, {} },
                                             PeakCase { {}, {} }, PeakCase { { 0.0f, 2.0f, 0.0f, 1.0f }, { 1, 3 } },
                                             PeakCase { { 3.0f, 0.0f, 1.0f, 0.0f, 2.0f }, { 0, 2 } }));

namespace
{
    // Delays the clip by `shift` samples on a circle: what runs off the end comes back at the
    // start.
    std::vector<float> noiseBurstClip (double rate, double seconds, std::int64_t shift)
    {
        const auto clip = test::makeNoiseBursts ({ 0.3, 1.1, 1.6, 2.9, 3.55 }, 0.05, rate, seconds);
        const auto n = (std::int64_t) clip.getNumSamples();
        std::vector<float> samples ((size_t) n);
        for (std::int64_t i = 0; i < n; ++i)
            samples[(size_t) ((i + shift) % n)] = clip.getSample (0, (int) i);
        return samples;
    }
} // namespace

TEST (LteOnsetFunction, IsCircularOneValuePerFrameWithProgressUpToOne)
{
    // At 24 kHz the hop is a whole 240 samples: delaying the clip circularly by one hop delays the ODF by one
    // value, the first value then being the one that closed the circle from the last frame back to frame 0.
    const test::RecordingLteReader clip (noiseBurstClip (24000.0, 4.0, 0), 24000.0);
    const test::RecordingLteReader delayed (noiseBurstClip (24000.0, 4.0, 240), 24000.0);
    const LTE::FrameSource frames (clip), delayedFrames (delayed);
    ASSERT_EQ (frames.getHop(), 240.0);

    std::vector<double> progress;
    const auto odf = LTE::computeOnsetFunction (frames, [&progress] (double p) { progress.push_back (p); });
    const auto shifted = LTE::computeOnsetFunction (delayedFrames, {});
    ASSERT_EQ (odf.size(), 400u);
    auto expected = odf;
    // Rotating through reverse iterators moves every value one place later and brings the last one
    // to the front.
    std::rotate (expected.rbegin(), expected.rbegin() + 1, expected.rend());
    EXPECT_EQ (shifted, expected);
    // The clip has five bursts, and each is expected to raise at least one peak.
    EXPECT_GE (LTE::findOdfPeaks (odf).size(), 5u);

    // Progress is reported once per frame, after the frame: the first value is 1/400 and the last
    // is exactly 1.
    ASSERT_EQ (progress.size(), 400u);
    EXPECT_EQ (progress.front(), 1.0 / 400.0);
    EXPECT_EQ (progress.back(), 1.0);
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
}

TEST (LteOnsetFunction, SilenceGivesZerosAndOneFrameGivesASingleZero)
{
    const test::RecordingLteReader silence (std::vector<float> (22050, 0.0f), 22050.0);
    const auto odf = LTE::computeOnsetFunction (LTE::FrameSource (silence), {});
    EXPECT_EQ (odf, std::vector<float> (100, 0.0f));

    // 300 samples at 22050 Hz make one frame. On the circle it is its own predecessor, so nothing
    // can rise and the single value is 0.
    const test::RecordingLteReader oneFrame (std::vector<float> (300, 0.5f), 22050.0);
    int calls = 0;
    EXPECT_EQ (LTE::computeOnsetFunction (LTE::FrameSource (oneFrame), [&calls] (double) { ++calls; }),
               std::vector<float> { 0.0f });
    EXPECT_EQ (calls, 1);
}

} // namespace tx5
