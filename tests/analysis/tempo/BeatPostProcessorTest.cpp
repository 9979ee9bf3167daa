/*
 * Checks how per-frame beat and downbeat logits turn into times in seconds, at 50 frames per
 * second. Sparse logit tracks go through process(), and the returned lists are compared with frame
 * numbers converted to seconds. Beat picking is covered first with the downbeat track kept silent,
 * then the way downbeats move onto beats, then the independence of the two tracks. The sliding
 * maximum is tested by itself, on worked values and against a brute-force search.
 */
#include "analysis/tempo/BeatPostProcessor.h"

#include <gtest/gtest.h>

#include <random>

namespace tx5
{
namespace
{
    // Same value that joinChunks leaves in frames no chunk wrote, so a track filled with it must
    // give no peaks.
    constexpr float low = -1000.0f;

    // The -5 background is below zero, so just the listed frames can become peaks. Listed frames
    // must be smaller than the frame count, as the write is unchecked.
    std::vector<float> logits (int frames, std::initializer_list<std::pair<int, float>> peaks)
    {
        std::vector<float> values ((size_t) frames, -5.0f);
        for (const auto& [frame, value] : peaks)
            values[(size_t) frame] = value;
        return values;
    }

    std::vector<float> frameTimes (std::initializer_list<int> frames)
    {
        std::vector<float> times;
        for (const auto frame : frames)
            times.push_back ((float) frame / 50.0f);
        // Divides in float because the tests compare times exactly; frame 49 becomes 0.98f.
        return times;
    }

TEST (BeatPostProcessor, MaxPoolShrinksItsWindowAtTheEnds)
{
    const std::vector<float> values { 5, 1, 1, 1, 1, 1, 1, 1, 1, 7 };
    // A window of 7 reaches three samples each way: index 3 still sees the 5 at index 0, index 4
    // covers 1 to 7 and sees ones, index 6 is the first to reach the 7.
    EXPECT_EQ (maxPool1d (values, 7), (std::vector<float> { 5, 5, 5, 5, 1, 1, 7, 7, 7, 7 }));
    EXPECT_TRUE (maxPool1d ({}, 7).empty());

    // Against a direct window search on random data.
    std::mt19937 generator (3);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> random (200);
    for (auto& v : random)
        v = uniform (generator);
    const auto pooled = maxPool1d (random, 7);
    for (int i = 0; i < 200; ++i)
    {
        float expected = random[(size_t) i];
        for (int j = std::max (0, i - 3); j <= std::min (199, i + 3); ++j)
            expected = std::max (expected, random[(size_t) j]);
        // Exact equality is fair here, since a maximum picks an input value and does no
        // arithmetic.
        ASSERT_EQ (pooled[(size_t) i], expected) << i;
    }
}

struct BeatPeakCase
{
    const char* name;
    std::vector<float> beatLogits;
    std::vector<float> expectedBeats;
};

class BeatPeaks : public ::testing::TestWithParam<BeatPeakCase>
{
};

TEST_P (BeatPeaks, PicksAndMergesPeaks)
{
    const auto& c = GetParam();
    const auto times = BeatPostProcessor().process (c.beatLogits, std::vector<float> (c.beatLogits.size(), low));
    EXPECT_EQ (times.beats, c.expectedBeats);
    EXPECT_TRUE (times.downbeats.empty());
}

// Equal peaks at 10 and 11 average to 10.5, which rounds up to frame 11, or 0.22 s. A peak at 13
// has the higher one at 10 within its three-frame reach and is dropped; one at 14 does not.
INSTANTIATE_TEST_SUITE_P (
    Cases, BeatPeaks,
    ::testing::Values (BeatPeakCase { "logitOfZeroIsNoPeak", logits (40, { { 20, 0.0f } }), {} },
                       BeatPeakCase { "smallPositiveLogitIsAPeak", logits (40, { { 20, 1e-6f } }), frameTimes ({ 20 }) },
                       BeatPeakCase { "equalNeighboursMergeRoundingUp", logits (40, { { 10, 3.0f }, { 11, 3.0f } }), { 0.22f } },
                       BeatPeakCase { "twoFramesApartStaySeparate", logits (40, { { 10, 3.0f }, { 12, 3.0f } }), frameTimes ({ 10, 12 }) },
                       BeatPeakCase { "lowerPeakWithinThreeFramesIsSuppressed", logits (40, { { 10, 3.0f }, { 13, 2.0f } }), frameTimes ({ 10 }) },
                       BeatPeakCase { "fourFramesApartBothCount", logits (40, { { 10, 3.0f }, { 14, 2.0f } }), frameTimes ({ 10, 14 }) },
                       BeatPeakCase { "peaksAtBothEnds", logits (40, { { 0, 2.0f }, { 39, 2.0f } }), frameTimes ({ 0, 39 }) },
                       BeatPeakCase { "unwrittenFramesAreNeverPeaks", std::vector<float> (30, low), {} }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (BeatPostProcessor, DownbeatsMoveOntoTheNearestBeat)
{
    BeatPostProcessor post;
    // A downbeat at 1.0 s between beats at 0.98 and 1.02 s: the earlier one on a tie.
    auto times = post.process (logits (100, { { 49, 2.0f }, { 51, 2.0f } }), logits (100, { { 50, 2.0f } }));
    EXPECT_EQ (times.beats, frameTimes ({ 49, 51 }));
    EXPECT_EQ (times.downbeats, frameTimes ({ 49 }));

    // Two downbeats that move onto one beat give one; one past the last beat moves back onto it.
    times = post.process (logits (200, { { 20, 2.0f }, { 100, 2.0f } }), logits (200, { { 90, 2.0f }, { 110, 2.0f }, { 190, 2.0f } }));
    // Frames 90, 110 and 190 all lie nearer to 100 than to 20, so three downbeats collapse into a
    // single 2.0 s.
    EXPECT_EQ (times.downbeats, frameTimes ({ 100 }));

    // Without beats the downbeats stay at their peaks.
    times = post.process (std::vector<float> (200, low), logits (200, { { 150, 2.0f }, { 30, 2.0f } }));
    EXPECT_TRUE (times.beats.empty());
    EXPECT_EQ (times.downbeats, frameTimes ({ 30, 150 }));
}

TEST (BeatPostProcessor, BeatsAndDownbeatsArePickedApart)
{
    // A strong downbeat next to a weaker beat suppresses neither.
    const auto times = BeatPostProcessor().process (logits (100, { { 97, 1.0f } }), logits (100, { { 98, 9.0f } }));
    EXPECT_EQ (times.beats, frameTimes ({ 97 }));
    // The downbeat peak is at frame 98, but it is reported at 97 because it moves onto the only
    // beat.
    EXPECT_EQ (times.downbeats, frameTimes ({ 97 }));
}

} // namespace
} // namespace tx5
