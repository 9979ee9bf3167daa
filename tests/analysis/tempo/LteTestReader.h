#pragma once

#include "analysis/tempo/LteAudioReader.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tx5::test
{

/** A clip in memory that records every read and fails the test on one outside the clip. */
class RecordingLteReader final : public LTE::LteAudioReader
{
public:
    struct Read
    {
        std::int64_t start, count;
    };

    RecordingLteReader (std::vector<float> samples, double sampleRate)
        : samples_ (std::move (samples)), sampleRate_ (sampleRate)
    {
    }

    double getSampleRate() const override { return sampleRate_; }
    std::int64_t getNumSamples() const override { return (std::int64_t) samples_.size(); }

    void readFloats (float* destination, std::int64_t start, std::int64_t count) const override
    {
        reads.push_back ({ start, count });
        const auto inside = start >= 0 && count >= 0 && start + count <= getNumSamples();
        if (! inside)
            ADD_FAILURE() << "read of " << count << " from " << start << " in " << getNumSamples();
        for (std::int64_t i = 0; i < count; ++i)
            destination[i] = inside ? samples_[(size_t) (start + i)] : 0.0f;
    }

    /** Channel 0 of a buffer. */
    static RecordingLteReader of (const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        const auto* channel = buffer.getReadPointer (0);
        return { std::vector<float> (channel, channel + buffer.getNumSamples()), sampleRate };
    }

    mutable std::vector<Read> reads;

private:
    std::vector<float> samples_;
    double sampleRate_;
};

/** `count` times spread evenly over `seconds`, from 0. */
inline std::vector<double> evenlySpaced (int count, double seconds)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
        times.push_back (i * seconds / count);
    return times;
}

/** One loud noise hit at 1 s among twenty faint ticks in 4 s: nearly all onset energy in one burst. */
inline juce::AudioBuffer<float> oneLoudHitAmongFaintTicks (double sampleRate)
{
    auto audio = makeNoiseBursts ({ 1.0 }, 0.1, sampleRate, 4.0, 1, 0.9f);
    std::mt19937 generator (1);
    std::uniform_real_distribution<double> time (0.0, 4.0);
    std::vector<double> times;
    for (int i = 0; i < 20; ++i)
        times.push_back (time (generator));
    const auto ticks = makeClicks (times, sampleRate, 4.0, 1, 0.003f, 8);
    audio.addFrom (0, 0, ticks, 0, 0, audio.getNumSamples());
    return audio;
}

} // namespace tx5::test
