#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace tx5
{

class PreSliceProcessingService;

/** Plays another source through the pre-slice dynamics chain, in place. Neither pointer is owned; the
    service must outlive this source. */
class ProcessingAudioSource : public juce::AudioSource
{
public:
    ProcessingAudioSource (juce::AudioSource* source, PreSliceProcessingService* service);

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    /** Audio thread. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Message thread. */
    void setProcessingEnabled (bool enabled);
    bool isProcessingEnabled() const noexcept { return processingEnabled_; }

private:
    juce::AudioSource* source_;
    PreSliceProcessingService* service_;
    std::atomic<bool> processingEnabled_ { true };
    double sampleRate_ = 44100.0;
    int blockSize_ = 512;

    JUCE_DECLARE_NON_COPYABLE (ProcessingAudioSource)
};

} // namespace tx5
