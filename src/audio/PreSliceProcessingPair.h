#pragma once

#include "audio/PreSliceProcessingService.h"

#include <mutex>

namespace tx5
{

/** One dynamics chain for the audio thread and one for offline renders (waveform, export), kept on the
    same settings. Re-preparing the offline chain can then never disturb the preview. */
class PreSliceProcessingPair
{
public:
    static constexpr int offlineBlockSize = 512;

    /** The chain a ProcessingAudioSource plays through. */
    PreSliceProcessingService& preview() noexcept { return preview_; }

    /** Any thread: pushes the settings to both chains. */
    void setParams (const PreSliceParams& params);

    /** Any thread but the audio thread; renders are serialised. */
    void processOffline (juce::AudioBuffer<float>& buffer, double sampleRate);

private:
    PreSliceProcessingService preview_;
    PreSliceProcessingService offline_;
    std::mutex offlineMutex_;
};

} // namespace tx5
