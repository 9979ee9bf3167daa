#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace tx5
{

/** The cutting rules of the S-Mode page's bulk segment operations. Pure functions; any thread. */
struct SModeSegmentation
{
    using Range = std::pair<std::int64_t, std::int64_t>;

    /** A grid start in seconds as samples: truncated, never negative, at most ten minutes. */
    static std::int64_t offsetSamples (double seconds, double sampleRate);

    /** Samples per cell of beatsPerCell beats at the tempo, truncated. */
    static std::int64_t cellLength (double bpm, double beatsPerCell, double sampleRate);

    /** Cells of `length` from `offset` on, then the remainder when it is more than a quarter cell. With
        keepLeadIn the range before the offset is a cell of its own. */
    static std::vector<Range> gridCuts (std::int64_t numSamples, std::int64_t offset, std::int64_t length, bool keepLeadIn);

    /** Root mean square of every channel over the range (clamped to the buffer) is above -40 dBFS. */
    static bool isAudible (const juce::AudioBuffer<float>& audio, std::int64_t start, std::int64_t end);

    /** Segments between the onsets of a mono signal, the first from 0, the last to its end. */
    static std::vector<Range> transientCuts (const std::vector<float>& mono, double sampleRate);

    /** The channel mean of a stem. */
    static std::vector<float> monoMix (const juce::AudioBuffer<float>& audio);

    static constexpr int firstNote = 36;
    static constexpr int lastNote = 127;
};

} // namespace tx5
