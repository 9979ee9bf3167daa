#pragma once

#include "core/AudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tx5
{

/** The rate every preview sound is played at: the preview engine steps all of them as 44.1 kHz material. */
inline constexpr double previewSampleRate = 44100.0;

/** The reader's audio as one channel at previewSampleRate: a one-channel file as it is, any other the average
    of its first two channels, resampled when the file has another rate, and scaled to a peak of 0.9 when it
    peaks above that. False when the read fails or the audio is past the budget (see readWholeFileAtRate). Message
    thread (or any thread but the audio thread). */
bool decodePreviewSample (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& mono, const DecodeBudget& budget,
                          const juce::File& source);

} // namespace tx5
