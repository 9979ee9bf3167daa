#pragma once

#include "core/IService.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace tx5
{

/** The service "preview_audio" of the plug-in: the pages add their playback sources to its mixer (not
    owned, removed before they are destroyed), and the processor's audio block renders the mixer into the
    host's output. */
class PluginPreviewService final : public IService
{
public:
    void initialise() override {}

    /** Removes every input. */
    void shutdown() override;

    /** Pages add and remove their sources on the message thread; the audio thread renders it. */
    juce::MixerAudioSource& getMixer() noexcept { return mixer_; }

    /** 0 until the host prepared the processor; pages fall back to their own rate then. */
    double getHostSampleRate() const noexcept { return hostSampleRate_.load(); }
    void setHostSampleRate (double rate) noexcept { hostSampleRate_.store (rate); }

private:
    juce::MixerAudioSource mixer_;
    std::atomic<double> hostSampleRate_ { 0.0 };
};

} // namespace tx5
