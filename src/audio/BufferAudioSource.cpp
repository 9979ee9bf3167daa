/*
 * Plays a buffer held in memory, stepping through it at the ratio of its own rate to the device's.
 * setBuffer copies the samples under a lock, which getNextAudioBlock merely tries to take. The
 * play position is kept in two parts: a whole sample number that other threads may read and set,
 * and a fraction that carries over between blocks.
 */
#include "audio/BufferAudioSource.h"

#include <cmath>

namespace tx5
{

float readInterpolated (const juce::AudioBuffer<float>& source, int outputChannel, double position, bool wrap) noexcept
{
    const auto length = source.getNumSamples();
    // A mono source thus feeds every output channel. The source needs at least one channel, and
    // position must lie from 0 to below its length.
    const auto channel = juce::jmin (outputChannel, source.getNumChannels() - 1);
    const auto* data = source.getReadPointer (channel);
    const auto index = static_cast<int> (position);
    const auto fraction = static_cast<float> (position - index);
    const auto current = data[index];
    if (fraction == 0.0f)
        return current;
    const auto next = index + 1 < length ? data[index + 1] : (wrap ? data[0] : current);
    return current + (next - current) * fraction;
}

void BufferAudioSource::setBuffer (const juce::AudioBuffer<float>& samples, double sourceSampleRate)
{
    {
        std::lock_guard guard (lock_);
        // Memory is allocated again only when the shape changes.
        if (buffer_.getNumChannels() != samples.getNumChannels() || buffer_.getNumSamples() != samples.getNumSamples())
            buffer_.setSize (samples.getNumChannels(), samples.getNumSamples());
        if (samples.hasBeenCleared())
            buffer_.clear();
        else
            for (int c = 0; c < samples.getNumChannels(); ++c)
                buffer_.copyFrom (c, 0, samples, c, 0, samples.getNumSamples());
        sourceRate_.store (sourceSampleRate);
        fraction_ = 0.0;
    }
    position_.store (0);
    length_.store (samples.getNumSamples());
    // An empty buffer leaves this false, and playback stays silent.
    hasBuffer_.store (samples.getNumSamples() > 0);
}

void BufferAudioSource::prepareToPlay (int, double sampleRate)
{
    deviceRate_.store (sampleRate);
}

void BufferAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Cleared first, so each early return below leaves silence.
    info.clearActiveBufferRegion();
    if (! playing_.load() || ! hasBuffer_.load())
        return;

    std::unique_lock guard (lock_, std::try_to_lock);
    if (! guard.owns_lock())
        return;

    const auto length = buffer_.getNumSamples();
    if (length == 0 || buffer_.getNumChannels() == 0)
        return;

    const auto looping = looping_.load();
    const auto sourceRate = sourceRate_.load();
    const auto deviceRate = deviceRate_.load();
    // A 22050 Hz source on a 44100 Hz device advances 0.5 samples per output sample. With either
    // rate unknown it advances by 1.
    const auto increment = sourceRate > 0.0 && deviceRate > 0.0 ? sourceRate / deviceRate : 1.0;

    auto position = static_cast<double> (position_.load()) + fraction_;
    if (position >= length)
    {
        // A source that has run out stops again here until setPosition or setBuffer moves it back.
        if (! looping)
        {
            playing_.store (false);
            return;
        }
        position = 0.0;
    }

    auto* output = info.buffer;
    int written = 0;
    for (; written < info.numSamples; ++written)
    {
        if (position >= length)
        {
            if (! looping)
            {
                playing_.store (false);
                break;
            }
            // Keeps the overshoot so the loop stays in time: with a length of 100, position 100.5
            // becomes 0.5. fmod also copes with steps longer than the buffer.
            position = std::fmod (position - length, static_cast<double> (length));
        }
        for (int c = 0; c < output->getNumChannels(); ++c)
            output->setSample (c, info.startSample + written, readInterpolated (buffer_, c, position, looping));
        position += increment;
    }

    // Playback that ends exactly with the block is reported as stopped now, not one block later.
    if (! looping && position >= length)
        playing_.store (false);
    if (looping && position >= length)
        position = std::fmod (position - length, static_cast<double> (length));

    // Position 12.75 is stored as 12 and 0.75.
    const auto whole = static_cast<int> (position);
    fraction_ = position - whole;
    position_.store (whole);
}

} // namespace tx5
