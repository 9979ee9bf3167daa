#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** The places searched for a model file, in order, for a program whose application file lies in appFolder
    and whose executable lies in executableFolder: beside the program and in its bundle, the per-user
    "models" folder, the common application-data folders, then "tools/onnx_benchmark/models" and
    "resources/models" in up to eight folders walking up from each. */
juce::Array<juce::File> modelSearchCandidates (const juce::String& modelFileName, const juce::File& appFolder,
                                               const juce::File& executableFolder);

/** The first candidate that exists as a file for the running program; an empty file when none does. */
juce::File findModelFile (const juce::String& modelFileName);

} // namespace tx5
