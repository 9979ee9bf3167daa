#pragma once

#include "analysis/tempo/BeatPostProcessor.h"
#include "core/OnnxRuntime.h"

#include <string>
#include <vector>

namespace tx5
{

/** The beat tracker's network in an ONNX Runtime session on the CPU, and the pipeline around it: resampling
    to 22050 Hz, log-mel spectrogram, chunked inference, peak picking. The session is created once and may
    run from several threads at once; process() keeps everything else in the call. */
class BeatThisEngine
{
public:
    static constexpr int modelSampleRate = 22050;
    static constexpr float framesPerSecond = 50.0f;

    /** Throws std::runtime_error "ONNX model file not found: " or "ONNX Runtime error: ", or onnx::Error when
        the environment cannot be made. */
    explicit BeatThisEngine (const std::string& modelPathUtf8);

    /** Beat and downbeat times in seconds of interleaved samples. Throws std::runtime_error with "ONNX Runtime
        error: " or "Processing error: ". Any thread. */
    BeatPostProcessor::Times process (const std::vector<float>& samples, int sampleRate, int numChannels) const;

    OrtSession& session() const noexcept { return *session_; }
    const OrtMemoryInfo& memoryInfo() const noexcept { return *memoryInfo_; }

private:
    onnx::EnvPtr env_;
    onnx::SessionPtr session_; // released before the environment
    onnx::MemoryInfoPtr memoryInfo_;
};

/** One channel: copied, or each interleaved frame's channels summed times 1 / channels. */
std::vector<float> mixInterleavedToMono (const std::vector<float>& samples, int numChannels);

/** Linear interpolation to 22050 Hz; unchanged at 22050. Throws std::runtime_error "Failed to resample audio"
    for empty input or a rate no device plays (below 1 kHz or above 768 kHz). */
std::vector<float> resampleTo22050 (const std::vector<float>& samples, int sampleRate);

} // namespace tx5
