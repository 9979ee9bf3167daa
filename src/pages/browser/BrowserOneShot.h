#pragma once

#include "pages/browser/SampleBrowserPage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace tx5
{

/** One voice that plays a buffer once with equal-power pan, resampled from the sample's rate to the rate it
    was prepared at. The audio thread renders it and sets finished; the message thread prunes it. */
class SampleBrowserPage::OneShot final : public juce::AudioSource
{
public:
    OneShot (std::unique_ptr<juce::AudioBuffer<float>> buffer, double sourceRate, float volume, float pan);
    OneShot (std::shared_ptr<const juce::AudioBuffer<float>> buffer, double sourceRate, float volume, float pan);

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    bool isFinished() const noexcept { return finished_.load(); }

private:
    const juce::AudioBuffer<float>* samples() const noexcept;

    std::unique_ptr<juce::AudioBuffer<float>> ownedBuffer_;
    std::shared_ptr<const juce::AudioBuffer<float>> sharedBuffer_;
    double sourceRate_ = 0.0;
    double deviceRate_ = 0.0;
    double position_ = 0.0;
    std::atomic<bool> finished_ { false };
    float volume_ = 1.0f;
    float pan_ = 0.5f;
};

} // namespace tx5
