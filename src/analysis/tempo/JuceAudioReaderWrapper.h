#pragma once

#include "analysis/tempo/LteAudioReader.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tx5
{

/** Channel 0 of a buffer as the loop tempo estimator reads it; the other channels are never read. The
    buffer is not owned and must outlive the reader. */
class JuceAudioReaderWrapper final : public LTE::LteAudioReader
{
public:
    JuceAudioReaderWrapper (const juce::AudioBuffer<float>& buffer, double sampleRate);

    double getSampleRate() const override;
    std::int64_t getNumSamples() const override;

    /** Writes nothing for a negative start or a null destination; samples past the end read as 0. */
    void readFloats (float* destination, std::int64_t start, std::int64_t count) const override;

private:
    const juce::AudioBuffer<float>* buffer_;
    double sampleRate_;
};

} // namespace tx5
