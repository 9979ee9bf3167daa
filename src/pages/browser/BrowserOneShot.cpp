/*
 * Renders one buffer from start to end into the device's blocks, stepping through it at the ratio
 * of the two sample rates. A fractional read position carries over from block to block, and an
 * atomic flag tells the other thread when the end is reached.
 */
#include "pages/browser/BrowserOneShot.h"

#include "audio/BufferAudioSource.h"

#include <cmath>

namespace tx5
{

SampleBrowserPage::OneShot::OneShot (std::unique_ptr<juce::AudioBuffer<float>> buffer, double sourceRate, float volume, float pan)
    : ownedBuffer_ (std::move (buffer)), sourceRate_ (sourceRate), volume_ (volume), pan_ (pan)
{
}

SampleBrowserPage::OneShot::OneShot (std::shared_ptr<const juce::AudioBuffer<float>> buffer, double sourceRate, float volume,
                                     float pan)
    : sharedBuffer_ (std::move (buffer)), sourceRate_ (sourceRate), volume_ (volume), pan_ (pan)
{
}

const juce::AudioBuffer<float>* SampleBrowserPage::OneShot::samples() const noexcept
{
    // Each constructor sets just one of the two pointers, so the order of the checks does not
    // matter.
    if (sharedBuffer_ != nullptr)
        return sharedBuffer_.get();
    return ownedBuffer_.get();
}

void SampleBrowserPage::OneShot::prepareToPlay (int, double sampleRate)
{
    deviceRate_ = sampleRate;
    position_ = 0.0;
    finished_.store (false);
}

void SampleBrowserPage::OneShot::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Clearing first makes the early returns silent, as well as the rest of a block in which the
    // sample ends.
    info.clearActiveBufferRegion();
    const auto* source = samples();
    if (source == nullptr || source->getNumChannels() == 0)
        return;

    const auto length = source->getNumSamples();
    if (position_ >= length)
    {
        finished_.store (true);
        return;
    }

    // A 44100 Hz sample on a 48000 Hz device advances 0.91875 per frame; without a known rate it
    // advances 1.
    const auto increment = sourceRate_ > 0.0 && deviceRate_ > 0.0 ? sourceRate_ / deviceRate_ : 1.0;
    auto* output = info.buffer;
    const auto channels = output->getNumChannels();
    // Pan 0 to 1 becomes 0 to 90 degrees: 0.5 gives both sides about 0.707 of the volume. Mono
    // output skips the pan.
    const auto angle = pan_ * juce::MathConstants<float>::halfPi;
    const auto leftGain = channels == 1 ? volume_ : volume_ * std::cos (angle);
    const auto rightGain = volume_ * std::sin (angle);

    for (int i = 0; i < info.numSamples && position_ < length; ++i)
    {
        for (int c = 0; c < channels; ++c)
            output->setSample (c, info.startSample + i, readInterpolated (*source, c, position_, false) * (c == 0 ? leftGain : rightGain));
        position_ += increment;
    }

    if (position_ >= length)
        finished_.store (true);
}

} // namespace tx5
