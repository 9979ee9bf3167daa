/*
 * Verifies that long inputs are cut into overlapping chunks of up to 1500 frames and that the
 * outputs are put back at the right frames. Splitting, joining and the complete run are tested in
 * turn. Inputs carry their own frame number and fake outputs carry their chunk number, so a shift
 * or a wrong source shows up as a wrong value. The last test follows a malformed model output up
 * through the engine.
 */
#include "analysis/tempo/ChunkedInference.h"

#include "analysis/tempo/BeatThisEngine.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace tx5
{
namespace
{
    std::string contractModel (const char* name = "beat_tracker_band_energy.onnx")
    {
        return juce::File (TX5_TEST_MODELS_DIR).getChildFile (name).getFullPathName().toStdString();
    }

    /** Frames whose bands 0-15 hold the frame index, so the contract model's beat logit is 10 t - 5. */
    ChunkedInference::Frames indexFrames (int numFrames)
    {
        ChunkedInference::Frames frames ((size_t) numFrames, LogMelSpectrogram::Frame (128, 0.0f));
        // Each row differs from its neighbours, so a result that is off by one frame differs by 10
        // in the beat logit.
        for (int t = 0; t < numFrames; ++t)
            std::fill (frames[(size_t) t].begin(), frames[(size_t) t].begin() + 16, (float) t);
        return frames;
    }

    class ChunkedInferenceTest : public ::testing::Test
    {
    protected:
        // Must stay declared before inference_, which is built from this engine's session and
        // memory info; members are initialised in declaration order.
        BeatThisEngine engine_ { contractModel() };
        ChunkedInference inference_ { engine_.session(), engine_.memoryInfo() };
    };
} // namespace

TEST_F (ChunkedInferenceTest, ChunkStartsAndLengths)
{
    struct Case
    {
        int numFrames;
        std::vector<int> starts;
        std::vector<size_t> lengths;
    };
    // Each chunk has six border frames at both ends, so 1488 frames fill one chunk of 1500
    // exactly. Starts advance by 1488, but the last one is pulled back to end six frames past the
    // piece: 1490 + 6 - 1500 = -4, and 3000 + 6 - 1500 = 1506 instead of 2970.
    for (const auto& c : { Case { 1000, { -6 }, { 1012 } },
                           Case { 1488, { -6 }, { 1500 } },
                           Case { 1490, { -6, -4 }, { 1500, 1500 } },
                           Case { 3000, { -6, 1482, 1506 }, { 1500, 1500, 1500 } },
                           Case { 20, { -6 }, { 32 } } })
    {
        EXPECT_EQ (inference_.chunkStarts (c.numFrames), c.starts) << c.numFrames;
        const auto chunks = inference_.splitIntoChunks (indexFrames (c.numFrames));
        ASSERT_EQ (chunks.size(), c.lengths.size()) << c.numFrames;
        for (size_t i = 0; i < chunks.size(); ++i)
        {
            EXPECT_EQ (chunks[i].size(), c.lengths[i]) << c.numFrames << " chunk " << i;
            // Each chunk row is the frame its start names, or a zero row outside the piece.
            for (size_t row = 0; row < chunks[i].size(); ++row)
            {
                const auto frame = c.starts[i] + (int) row;
                const auto expected = frame >= 0 && frame < c.numFrames ? (float) frame : 0.0f;
                ASSERT_EQ (chunks[i][row][0], expected) << c.numFrames << " chunk " << i << " row " << row;
            }
        }
    }
}

TEST_F (ChunkedInferenceTest, JoinTakesEachFrameFromTheEarliestChunkOutsideItsBorders)
{
    // Downbeats get the negated number, so swapping the two outputs would be noticed.
    const auto marked = [] (float id, size_t length) {
        return ChunkedInference::Logits { std::vector<float> (length, id), std::vector<float> (length, -id) };
    };

    auto joined = inference_.joinChunks ({ marked (1, 1500), marked (2, 1500) }, { -6, -4 }, 1490);
    for (int t = 0; t < 1490; ++t)
    {
        // Without its borders the first chunk covers frames 0 to 1487 and the second 2 to 1489.
        // The earlier one wins the overlap, leaving just 1488 and 1489 to the second.
        ASSERT_EQ (joined.beat[(size_t) t], t < 1488 ? 1.0f : 2.0f) << t;
        ASSERT_EQ (joined.downbeat[(size_t) t], t < 1488 ? -1.0f : -2.0f) << t;
    }

    joined = inference_.joinChunks ({ marked (1, 1500), marked (2, 1500), marked (3, 1500) }, { -6, 1482, 1506 }, 3000);
    for (int t = 0; t < 3000; ++t)
        ASSERT_EQ (joined.beat[(size_t) t], t < 1488 ? 1.0f : (t < 2976 ? 2.0f : 3.0f)) << t;

    // Outputs shorter than both borders are written whole; frames nothing wrote stay at -1000.
    joined = inference_.joinChunks ({ marked (5, 10) }, { 2 }, 20);
    for (int t = 0; t < 20; ++t)
        ASSERT_EQ (joined.beat[(size_t) t], t >= 2 && t < 12 ? 5.0f : ChunkedInference::unwritten) << t;
}

TEST_F (ChunkedInferenceTest, RunJoinsEveryFrameOfARealSessionInPlace)
{
    for (const auto numFrames : { 1000, 1490, 3000 })
    {
        // Exact comparison works below because the largest value, 10 x 2999 - 5 = 29985, is a
        // whole number that float holds exactly.
        const auto logits = inference_.run (indexFrames (numFrames));
        ASSERT_EQ ((int) logits.beat.size(), numFrames);
        ASSERT_EQ ((int) logits.downbeat.size(), numFrames);
        for (int t = 0; t < numFrames; ++t)
        {
            ASSERT_EQ (logits.beat[(size_t) t], 10.0f * (float) t - 5.0f) << numFrames << " frame " << t;
            ASSERT_EQ (logits.downbeat[(size_t) t], -5.0f) << numFrames << " frame " << t;
        }
    }
}

TEST (ChunkedInference, ShortDownbeatOutputIsARuntimeErrorOfTheRun)
{
    const BeatThisEngine engine (contractModel ("beat_tracker_short_downbeat.onnx"));
    const ChunkedInference inference (engine.session(), engine.memoryInfo());
    // Called directly, the chunk step throws the runtime's error type.
    EXPECT_THROW (inference.inferChunk (indexFrames (40)), onnx::Error);

    try
    {
        engine.process (std::vector<float> (22050, 0.1f), 22050, 1);
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        // Through process() the failure keeps the runtime prefix, not the "Processing error: " one
        // used for bad audio.
        EXPECT_TRUE (juce::String (e.what()).startsWith ("ONNX Runtime error: ")) << e.what();
    }
}

} // namespace tx5
