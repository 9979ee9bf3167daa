/*
 * Lets the loop tempo estimator read a JUCE buffer through a stored pointer, so the length and
 * samples are those the buffer holds at the time of each call.
 */
#include "analysis/tempo/JuceAudioReaderWrapper.h"

#include <algorithm>

namespace tx5
{

JuceAudioReaderWrapper::JuceAudioReaderWrapper (const juce::AudioBuffer<float>& buffer, double sampleRate)
    : buffer_ (&buffer), sampleRate_ (sampleRate)
{
}

double JuceAudioReaderWrapper::getSampleRate() const
{
    return sampleRate_;
}

std::int64_t JuceAudioReaderWrapper::getNumSamples() const
{
    return buffer_->getNumSamples();
}

void JuceAudioReaderWrapper::readFloats (float* destination, std::int64_t start, std::int64_t count) const
{
    if (start < 0 || destination == nullptr || count <= 0)
        return;

    // A buffer without channels has no channel 0 to read, so the whole request becomes zeros.
    const auto available = buffer_->getNumChannels() > 0 ? (std::int64_t) buffer_->getNumSamples() : 0;
    // With 100 samples, start 90 and count 20 copy 10 and zero 10; start 150 clamps -50 to 0 and
    // zeros all 20.
    const auto copied = std::clamp<std::int64_t> (available - start, 0, count);
    if (copied > 0)
        std::copy_n (buffer_->getReadPointer (0) + start, copied, destination);
    std::fill (destination + copied, destination + count, 0.0f);
}

} // namespace tx5
