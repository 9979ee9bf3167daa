/*
 * Carries interleaved samples through to beat times in one call. The constructor builds the
 * environment, the session and the memory description in that order and throws if one of them
 * fails, so an engine that exists can run. process() hands each stage's output to the next through
 * values and objects local to the call, and only reads the members. Its failures leave as
 * std::runtime_error, with a prefix that tells the runtime's errors from the rest.
 */
#include "analysis/tempo/BeatThisEngine.h"

#include "analysis/tempo/ChunkedInference.h"
#include "analysis/tempo/LogMelSpectrogram.h"
#include "core/AudioFormats.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace tx5
{

std::vector<float> mixInterleavedToMono (const std::vector<float>& samples, int numChannels)
{
    if (numChannels < 1)
        throw std::invalid_argument ("channel count " + std::to_string (numChannels));
    if (numChannels == 1)
        return samples;
    // Integer division drops an incomplete last frame: 7 samples in 2 channels give 3 frames.
    const auto numFrames = samples.size() / (size_t) numChannels;
    const auto gain = 1.0f / (float) numChannels;
    std::vector<float> mono (numFrames);
    for (size_t i = 0; i < numFrames; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            sum += samples[i * (size_t) numChannels + (size_t) c];
        mono[i] = sum * gain;
    }
    return mono;
}

std::vector<float> resampleTo22050 (const std::vector<float>& samples, int sampleRate)
{
    if (sampleRate == BeatThisEngine::modelSampleRate)
        return samples;
    // The output is the input times 22050 / rate: a rate no device plays would make it any size.
    if (samples.empty() || ! isPlayableSampleRate (sampleRate))
        throw std::runtime_error ("Failed to resample audio");

    const auto n = samples.size();
    // Truncated to whole samples: 5 samples at 44100 Hz give 2.5, so 2 outputs, read at positions
    // 0 and 2.
    const auto length = (size_t) ((double) n * ((double) BeatThisEngine::modelSampleRate / sampleRate));
    const auto step = sampleRate * (1.0 / BeatThisEngine::modelSampleRate);
    std::vector<float> output (length);
    double position = 0.0;
    for (size_t i = 0; i < length; ++i, position += step)
    {
        const auto whole = std::floor (position);
        // Upsampling reads past the last sample, so both indices stop at n - 1: 3 samples at 11025
        // Hz give 6 outputs, and the last, at position 2.5, repeats sample 2.
        const auto i0 = std::min ((size_t) whole, n - 1);
        const auto i1 = std::min ((size_t) whole + 1, n - 1);
        output[i] = (float) (samples[i0] + (samples[i1] - samples[i0]) * (position - whole));
    }
    return output;
}

BeatThisEngine::BeatThisEngine (const std::string& modelPathUtf8)
{
    const auto& ort = onnx::api();
    OrtEnv* env = nullptr;
    onnx::check (ort.CreateEnv (ORT_LOGGING_LEVEL_WARNING, "tx5-beat-tracker", &env));
    env_.reset (env);

    // Opened only to test that the file can be read, so that a missing model gets its own message
    // instead of the runtime's.
    if (! std::ifstream (modelPathUtf8, std::ios::binary).is_open())
        throw std::runtime_error ("ONNX model file not found: " + modelPathUtf8);

    OrtSessionOptions* options = nullptr;
    onnx::check (ort.CreateSessionOptions (&options));
    // Frees the options on every way out, also when session creation throws.
    const onnx::SessionOptionsPtr optionsOwner (options);

    try
    {
        // On Linux the session takes the UTF-8 path itself.
        OrtSession* session = nullptr;
        onnx::check (ort.CreateSession (env_.get(), modelPathUtf8.c_str(), options, &session));
        session_.reset (session);
    }
    catch (const onnx::Error& e)
    {
        std::cerr << "ONNX Runtime error during session creation: " << e.what() << "\n"
                  << "Error code: " << e.code() << "\n";
        throw std::runtime_error (std::string ("ONNX Runtime error: ") + e.what());
    }

    OrtMemoryInfo* memory = nullptr;
    onnx::check (ort.CreateCpuMemoryInfo (OrtArenaAllocator, OrtMemTypeDefault, &memory));
    memoryInfo_.reset (memory);
}

BeatPostProcessor::Times BeatThisEngine::process (const std::vector<float>& samples, int sampleRate, int numChannels) const
{
    try
    {
        // Bad arguments throw inside the try as well: 0 channels reach the caller as "Processing
        // error: channel count 0".
        const auto audio = resampleTo22050 (mixInterleavedToMono (samples, numChannels), sampleRate);
        const auto frames = LogMelSpectrogram().compute (audio);
        const auto logits = ChunkedInference (*session_, *memoryInfo_).run (frames);
        return BeatPostProcessor (framesPerSecond).process (logits.beat, logits.downbeat);
    }
    catch (const onnx::Error& e)
    {
        std::cerr << "ONNX Runtime error: " << e.what() << "\n"
                  << "Error code: " << e.code() << "\n";
        throw std::runtime_error (std::string ("ONNX Runtime error: ") + e.what());
    }
    catch (const std::exception& e)
    {
        std::cerr << "Processing error: " << e.what() << "\n";
        throw std::runtime_error (std::string ("Processing error: ") + e.what());
    }
}

} // namespace tx5
