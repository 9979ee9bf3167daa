/*
 * Pulls each audio block from the wrapped source and has the service process it in place.
 * prepareToPlay has to run first, because it prepares both and stores the rate that each block is
 * processed with. The enabled flag is the only state meant to change during playback, so it is
 * atomic.
 */
#include "audio/ProcessingAudioSource.h"

#include "audio/PreSliceProcessingService.h"

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[ProcessingAudioSource] " + text);
}
} // namespace

// Either pointer may be null: without a source the output is silence, without a service the source
// is heard unprocessed.
ProcessingAudioSource::ProcessingAudioSource (juce::AudioSource* source, PreSliceProcessingService* service)
    : source_ (source), service_ (service)
{
    log ("=== Constructor ===");
    log (juce::String ("  source: ") + (source_ != nullptr ? "valid" : "null"));
    log (juce::String ("  processingService: ") + (service_ != nullptr ? "valid" : "null"));
}

void ProcessingAudioSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    log ("=== prepareToPlay ===");
    log ("  samplesPerBlock: " + juce::String (samplesPerBlockExpected));
    log ("  sampleRate: " + juce::String (sampleRate));
    blockSize_ = samplesPerBlockExpected;
    sampleRate_ = sampleRate;
    if (source_ != nullptr)
        source_->prepareToPlay (samplesPerBlockExpected, sampleRate);
    if (service_ != nullptr)
        service_->prepare (sampleRate, samplesPerBlockExpected);
    log ("=== prepareToPlay END ===");
}

// Only the source is released; the service keeps its prepared state.
void ProcessingAudioSource::releaseResources()
{
    log ("=== releaseResources ===");
    if (source_ != nullptr)
        source_->releaseResources();
}

void ProcessingAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // The buffer may still hold old samples, so it is cleared rather than left alone.
    if (source_ == nullptr)
    {
        info.clearActiveBufferRegion();
        return;
    }

    source_->getNextAudioBlock (info);

    // On bypass the source's block is already in place, so returning passes it on unchanged.
    auto* output = info.buffer;
    if (! processingEnabled_ || service_ == nullptr || output == nullptr || info.numSamples <= 0
        || output->getNumChannels() <= 0)
        return;

    // A view of the block's region: no copy, no allocation for up to 32 channels.
    juce::AudioBuffer<float> region (output->getArrayOfWritePointers(), output->getNumChannels(), info.startSample,
                                     info.numSamples);
    // The service writes through region, which tracks its cleared state separately, so the outer
    // buffer is marked as holding sound here.
    output->setNotClear();
    service_->processBuffer (region, sampleRate_, true);
}

// Takes effect at the next block, without a fade.
void ProcessingAudioSource::setProcessingEnabled (bool enabled)
{
    processingEnabled_ = enabled;
    log (juce::String ("setProcessingEnabled: ") + (enabled ? "true" : "false"));
}

} // namespace tx5
