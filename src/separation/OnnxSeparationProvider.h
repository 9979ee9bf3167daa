#pragma once

#include "core/OnnxRuntime.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace tx5
{

/** Separates a song into Drums, Bass, Other and Vocals stems with a four-source network run on the CPU
    through ONNX Runtime: 44.1 kHz stereo input, normalised, padded, randomly shifted, run over overlapping
    7.8 s chunks blended with triangular weights, written as 16-bit WAV stems.

    Used by one thread at a time (its owner's); separate() blocks that thread and calls both callbacks on it. */
class OnnxSeparationProvider
{
public:
    using ProgressCallback = std::function<void (float fraction, const juce::String& text)>;
    using CancelQuery = std::function<bool()>;

    /** Loads the model; never throws. isReady() and getLastError() tell the outcome. */
    explicit OnnxSeparationProvider (const juce::File& modelFile);
    ~OnnxSeparationProvider();

    OnnxSeparationProvider (const OnnxSeparationProvider&) = delete;
    OnnxSeparationProvider& operator= (const OnnxSeparationProvider&) = delete;

    /** Writes "<song>_Drums.wav" (and the other three unless drumsOnly) into outputFolder. */
    bool separate (const juce::File& input, const juce::File& outputFolder, bool drumsOnly,
                   const ProgressCallback& onProgress, const CancelQuery& isCancelled);

    bool isReady() const noexcept { return ready_; }
    const juce::String& getLastError() const noexcept { return lastError_; }
    const juce::String& getProviderName() const noexcept { return providerName_; }
    /** Paths of the last call's stems in the order Drums, Bass, Other, Vocals; empty where not written. */
    const std::array<juce::String, 4>& getStemPaths() const noexcept { return stemPaths_; }

    /** Seconds the last separate() spent inside the network's runs. */
    double getLastInferenceSeconds() const noexcept { return lastInferenceSeconds_; }

    /** Fixes the random shift of later calls (tests); std::nullopt draws it again. */
    void setShiftForTesting (std::optional<int> shift) { fixedShift_ = shift; }

    static const std::array<const char*, 4>& getStemNames();

private:
    bool loadAudio (const juce::File& song, std::vector<float>& left, std::vector<float>& right, juce::String& error);
    bool runSeparation (const juce::File& input, const juce::File& outputFolder, bool drumsOnly,
                        const ProgressCallback& onProgress, const CancelQuery& isCancelled);

    onnx::EnvPtr env_;
    onnx::SessionPtr session_;
    onnx::MemoryInfoPtr memoryInfo_;
    bool ready_ = false;
    juce::String lastError_;
    juce::String providerName_;
    std::array<juce::String, 4> stemPaths_;
    double lastInferenceSeconds_ = 0.0;
    std::optional<int> fixedShift_;
};

} // namespace tx5
