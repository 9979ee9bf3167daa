#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tx5
{

/** Writes samples [startSample, startSample + numSamples) of every channel as an integer PCM WAV file without
    metadata, replacing any file of that name. False when the file cannot be opened or no writer made. */
bool writeWavSection (const juce::File& file, const juce::AudioBuffer<float>& source, juce::int64 startSample,
                      juce::int64 numSamples, double sampleRate, int bitsPerSample);

/** Reads a whole file, all channels; false when no reader can be made or the read fails. */
bool readWholeFile (juce::AudioFormatManager& formats, const juce::File& file, juce::AudioBuffer<float>& audio,
                    double& sampleRate);

} // namespace tx5
