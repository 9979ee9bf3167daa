#pragma once

#include "analysis/tempo/LogMelSpectrogram.h"

#include <vector>

struct OrtSession;
struct OrtMemoryInfo;

namespace tx5
{

/** Runs the beat tracker's network over overlapping chunks of spectrogram frames and joins the outputs
    into one beat and one downbeat logit per frame. Made per call; the session is borrowed and may be run
    from several threads at once. */
class ChunkedInference
{
public:
    using Frames = std::vector<LogMelSpectrogram::Frame>;

    struct Logits
    {
        std::vector<float> beat;
        std::vector<float> downbeat;
    };

    static constexpr int defaultChunkSize = 1500; // 30 s at 50 frames per second
    static constexpr int defaultBorder = 6;
    static constexpr float unwritten = -1000.0f;

    ChunkedInference (OrtSession& session, const OrtMemoryInfo& memory, int chunkSize = defaultChunkSize,
                      int border = defaultBorder);

    /** Logits of all frames. Throws onnx::Error when the runtime fails or an output is short. */
    Logits run (const Frames& frames) const;

    /** First frame of each chunk; negative where a chunk begins with zero frames. */
    std::vector<int> chunkStarts (int numFrames) const;

    /** The frames of each chunk, padded with zero frames before the piece and up to a border after it. */
    std::vector<Frames> splitIntoChunks (const Frames& frames) const;

    /** One run of the network on one chunk. */
    Logits inferChunk (const Frames& chunk) const;

    /** Each frame from the earliest chunk that covers it outside that chunk's borders; -1000 elsewhere. */
    Logits joinChunks (const std::vector<Logits>& chunks, const std::vector<int>& starts, int numFrames) const;

private:
    OrtSession& session_;
    const OrtMemoryInfo& memory_;
    int chunkSize_;
    int border_;
};

} // namespace tx5
