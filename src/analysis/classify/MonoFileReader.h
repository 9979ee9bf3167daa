#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tx5
{

/** The start of an audio file mixed to mono. */
struct MonoFileStart
{
    juce::AudioBuffer<float> mono; // at most the requested samples, each channel at gain 1 / channels
    double sampleRate = 0.0;
    juce::int64 totalLengthInSamples = 0;
};

/** Reads at most maxSamples from the file's start; false when no registered format reads it. Any thread
    (the manager is only read). */
bool readMonoFileStart (juce::AudioFormatManager& formats, const juce::File& file, int maxSamples,
                        MonoFileStart& out);

} // namespace tx5
