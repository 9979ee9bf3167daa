#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <mutex>

namespace tx5
{

/** Reads source channel min(c, channels - 1) at a fractional position (linear between neighbours; the
    neighbour past the end is the first sample when wrap is set, else the last). */
float readInterpolated (const juce::AudioBuffer<float>& source, int outputChannel, double position, bool wrap) noexcept;

/** Plays one decoded buffer from memory, resampled from its own rate to the rate it was prepared at, looping
    on request. setBuffer runs on the message thread; the audio thread never waits for it (a block that meets
    a buffer being replaced is silent). */
class BufferAudioSource final : public juce::AudioSource
{
public:
    void setBuffer (const juce::AudioBuffer<float>& samples, double sourceSampleRate);

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Any thread.
    void setPlaying (bool playing) noexcept { playing_.store (playing); }
    bool isPlaying() const noexcept { return playing_.load(); }
    void setLooping (bool looping) noexcept { looping_.store (looping); }
    bool isLooping() const noexcept { return looping_.load(); }
    void setPosition (int position) noexcept { position_.store (position); }
    int getPosition() const noexcept { return position_.load(); }
    int getLengthInSamples() const noexcept { return length_.load(); }
    bool hasBuffer() const noexcept { return hasBuffer_.load(); }
    double getSourceSampleRate() const noexcept { return sourceRate_.load(); }

private:
    std::mutex lock_;
    juce::AudioBuffer<float> buffer_;
    std::atomic<double> sourceRate_ { 0.0 };
    std::atomic<double> deviceRate_ { 44100.0 };
    std::atomic<int> position_ { 0 };
    std::atomic<int> length_ { 0 };
    double fraction_ = 0.0; // audio thread: the part of a sample between position_ and the next
    std::atomic<bool> playing_ { false };
    std::atomic<bool> looping_ { false };
    std::atomic<bool> hasBuffer_ { false };
};

} // namespace tx5
