#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tx5
{

/** A copy of what the pattern render reads, taken on the message thread. */
struct PatternRenderInput
{
    std::vector<std::vector<std::uint8_t>> cells;
    std::vector<juce::File> rowFiles;
    double tempoBpm = 120.0;
    double swingPercent = 0.0;
    int beats = 4;      // beats of the whole pattern
    int totalSteps = 16; // used when there are no rows
};

/** True when some row has an existing file and at least one hit. */
bool canRenderPattern (const std::vector<std::vector<std::uint8_t>>& cells, const std::vector<juce::File>& rowFiles);

/** Mixes every row's sample at its hits into a 44.1 kHz stereo buffer with half a second of tail; rows of
    another rate are resampled. Scaled to a 0.95 peak only when the mix clips. Any thread. */
std::unique_ptr<juce::AudioBuffer<float>> renderPattern (const PatternRenderInput& input, double& sampleRate,
                                                         const std::function<void (float)>& progress);

} // namespace tx5
