/*
 * Passes the same settings to both chains and renders offline buffers one at a time.
 */
#include "audio/PreSliceProcessingPair.h"

namespace tx5
{

void PreSliceProcessingPair::setParams (const PreSliceParams& params)
{
    preview_.setParams (params);
    offline_.setParams (params);
}

void PreSliceProcessingPair::processOffline (juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const std::lock_guard<std::mutex> lock (offlineMutex_);
    // Uses the same 1 Hz tolerance as processBuffer, so that call finds the chain ready and keeps
    // this block size.
    if (! offline_.isPrepared() || std::abs (offline_.getPreparedSampleRate() - sampleRate) > 1.0)
        offline_.prepare (sampleRate, offlineBlockSize);
    offline_.processBuffer (buffer, sampleRate, false);
}

} // namespace tx5
