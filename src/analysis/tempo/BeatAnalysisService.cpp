#include "analysis/tempo/BeatAnalysisService.h"

#include "analysis/tempo/BeatThis.h"
#include "analysis/tempo/HybridTempoDetection.h"
#include "analysis/tempo/TempoCache.h"
#include "analysis/tempo/TempoCorrection.h"

#include <juce_events/juce_events.h>

namespace tx5
{
namespace
{
    void log (const juce::String& line)
    {
        juce::Logger::writeToLog (line);
    }

    bool isValidInput (const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        return buffer.getNumSamples() > 0 && buffer.getNumChannels() > 0 && sampleRate > 0.0;
    }

    juce::String shortKey (const juce::String& key)
    {
        return key.substring (0, 12) + juce::String::fromUTF8 ("\xe2\x80\xa6");
    }

    void postToMessageThread (BeatAnalysisService::Callback callback, BPMResult result)
    {
        juce::MessageManager::callAsync ([callback = std::move (callback), result = std::move (result)] { callback (result); });
    }
} // namespace

BeatAnalysisService::BeatAnalysisService (EventBus* bus, TrackerFactory makeTracker)
    : bus_ (bus), makeTracker_ (std::move (makeTracker))
{
    if (! makeTracker_)
        makeTracker_ = [] { return std::make_unique<BeatThis>(); };
    log ("[BeatAnalysisService] Created");
}

BeatAnalysisService::~BeatAnalysisService()
{
    log ("[BeatAnalysisService] Destroyed");
    // The running analysis cannot be interrupted: wait for it, so the pool never has to kill its thread.
    lookupPool_.removeAllJobs (true, -1);
    pool_.removeAllJobs (true, -1);
    tracker_.reset();
}

void BeatAnalysisService::initialise()
{
    log ("[BeatAnalysisService] Initialised");
    try
    {
        tracker_ = makeTracker_();
        if (tracker_ != nullptr && tracker_->isReady())
        {
            log ("[BeatAnalysis] Beat This detector ready");
        }
        else
        {
            tracker_.reset();
            log (juce::String::fromUTF8 ("[BeatAnalysis] Beat This model failed to load \xe2\x80\x94 disabling detector"));
        }
    }
    catch (...)
    {
        tracker_.reset();
        log (juce::String::fromUTF8 ("[BeatAnalysis] Beat This construction threw \xe2\x80\x94 disabling detector"));
    }
}

void BeatAnalysisService::shutdown()
{
    log ("[BeatAnalysisService] Shutting down...");
    // Lookups first: a running one may still queue its analysis, which the second call then drops.
    lookupPool_.removeAllJobs (true, 5000);
    pool_.removeAllJobs (true, 5000);
    log ("[BeatAnalysisService] Shutdown complete");
}

void BeatAnalysisService::applyOctaveCorrection (BPMResult& result)
{
    TempoCorrection::applyOctaveCorrection (result);
}

std::optional<BPMResult> BeatAnalysisService::loadCached (const juce::String& key) const
{
    auto cached = TempoCache::load (key);
    if (cached.has_value() && tracker_ != nullptr && ! cached->btTrackerLoaded)
        return std::nullopt;
    return cached;
}

BPMResult BeatAnalysisService::runHybridDetection (const float* samples, int numSamples, double sampleRate)
{
    return HybridTempoDetection::run (samples, numSamples, sampleRate, tracker_.get());
}

BPMResult BeatAnalysisService::detectBPM (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (! isValidInput (buffer, sampleRate))
    {
        log ("[BeatAnalysisService] Invalid buffer for BPM detection");
        return {};
    }

    const auto key = TempoCache::makeKey (buffer, sampleRate);
    if (const auto cached = loadCached (key))
    {
        log ("[BeatAnalysisService] tempo cache HIT (sync, key=" + shortKey (key) + ") bpm=" + juce::String (cached->bpm, 2));
        return *cached;
    }

    log ("[BeatAnalysisService] tempo cache MISS (sync, key=" + shortKey (key) + ")");
    auto result = runHybridDetection (buffer.getReadPointer (0), buffer.getNumSamples(), sampleRate);
    TempoCache::save (key, result);
    return result;
}

void BeatAnalysisService::detectBPMAsync (const juce::AudioBuffer<float>& buffer, double sampleRate, Callback callback)
{
    if (! isValidInput (buffer, sampleRate))
    {
        log ("[BeatAnalysisService] Invalid buffer for BPM detection");
        callback (BPMResult {});
        return;
    }

    log ("[BeatAnalysisService] Starting async BPM detection - " + juce::String (buffer.getNumSamples()) + " samples");

    // Hashing all of channel 0 takes a while for a whole song: it runs on the lookup thread, which keeps the
    // submission order of the misses and answers hits without waiting for queued analyses.
    auto copy = std::make_shared<const juce::AudioBuffer<float>> (buffer);
    lookupPool_.addJob ([this, copy, sampleRate, callback = std::move (callback)]() mutable
                        {
                            const auto key = TempoCache::makeKey (*copy, sampleRate);
                            if (auto cached = loadCached (key))
                            {
                                log ("[BeatAnalysisService] tempo cache HIT (key=" + shortKey (key) + ") bpm="
                                     + juce::String (cached->bpm, 2));
                                postToMessageThread (std::move (callback), std::move (*cached));
                                return;
                            }

                            log ("[BeatAnalysisService] tempo cache MISS (key=" + shortKey (key)
                                 + juce::String::fromUTF8 (") \xe2\x80\x94 running full detection"));
                            pool_.addJob ([this, copy, sampleRate, key, callback = std::move (callback)]() mutable
                                          {
                                              auto result = runHybridDetection (copy->getReadPointer (0), copy->getNumSamples(), sampleRate);
                                              TempoCache::save (key, result);
                                              postToMessageThread (std::move (callback), std::move (result));
                                          });
                        });
}

} // namespace tx5
