/*
 * Reads a whole sound at the preview rate, folds it to one channel and limits its peak, leaving
 * the caller's buffer untouched when the read fails.
 */
#include "patterns/PreviewSampleDecoding.h"

#include "core/AudioFiles.h"

namespace tx5
{

bool decodePreviewSample (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& mono, const DecodeBudget& budget,
                          const juce::File& source)
{
    juce::AudioBuffer<float> audio;
    if (! readWholeFileAtRate (reader, previewSampleRate, audio, budget, source))
        return false;

    const auto length = audio.getNumSamples();
    mono.setSize (1, length);
    // addFrom sums onto what is there, so the buffer has to start silent.
    mono.clear();
    if (audio.getNumChannels() == 1)
    {
        mono.copyFrom (0, 0, audio, 0, 0, length);
    }
    else if (audio.getNumChannels() >= 2)
    {
        mono.addFrom (0, 0, audio, 0, 0, length, 0.5f);
        mono.addFrom (0, 0, audio, 1, 0, length, 0.5f);
    }

    // Louder sounds are brought down to a common peak; quieter ones keep their level.
    constexpr float peakLimit = 0.9f;
    const auto magnitude = mono.getMagnitude (0, 0, length);
    // A peak of 1.2 gets a gain of 0.75. Silence never reaches the division.
    if (magnitude > peakLimit)
        mono.applyGain (peakLimit / magnitude);
    return true;
}

} // namespace tx5
