#pragma once

#include "audio/DrumSliceOptions.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tx5
{

/** One separation asked of FullSongService. */
struct SeparationRequest
{
    juce::String modelFileName { "htdemucs.onnx" };
    bool drumsOnly = true;            // a cached drum stem alone is then enough
    DrumSliceOptions sliceOptions;    // read by FullSongService::process only
    std::function<void (int percentage, const juce::String& text)> onProgress; // on the calling thread
    bool wants808s = false;
};

/** Outcome of one separation: empty error on success. */
struct SeparationResult
{
    juce::String error;
    juce::File outputFolder;
    juce::Array<juce::File> files;
    juce::File drumStem;
};

} // namespace tx5
