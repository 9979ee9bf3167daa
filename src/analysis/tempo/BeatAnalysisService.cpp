/*
 * Answers tempo requests from the tempo cache or by running the hybrid detection on channel 0, on
 * the calling thread or on a pool of one thread. Both ways first turn the audio into a key and
 * look it up; on a miss they run the detection and store its result under that key. The tracker is
 * made in initialise() and then read without a lock by lookups and detections, so initialise() has
 * to return before requests start. Requests through the handle hold a shared lock that closing the
 * handle takes exclusively, and the handle is closed before the pool is emptied.
 */
#include "analysis/tempo/BeatAnalysisService.h"

#include "analysis/tempo/BeatThis.h"
#include "analysis/tempo/HybridTempoDetection.h"
#include "analysis/tempo/TempoCache.h"
#include "analysis/tempo/TempoCorrection.h"
#include "core/ThreadBoundary.h"

#include <juce_events/juce_events.h>

#include <new>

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
        // A NaN sample rate fails the comparison too and counts as invalid.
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
    // The handle keeps a plain pointer and may outlive the service through its shared_ptr, so
    // closeRequestHandle() has to clear this pointer before the service goes.
    requests_->service_ = this;
    log ("[BeatAnalysisService] Created");
}

BeatAnalysisService::~BeatAnalysisService()
{
    log ("[BeatAnalysisService] Destroyed");
    // Closed before the pool is emptied, otherwise a request through the handle could still add a
    // job afterwards.
    closeRequestHandle();
    // The running analysis cannot be interrupted: wait for it, so the pool never has to kill its thread.
    pool_.removeAllJobs (true, -1);
    // Released only after the pool is empty, because a running analysis uses the tracker through a
    // raw pointer.
    tracker_.reset();
}

void BeatAnalysisService::initialise()
{
    log ("[BeatAnalysisService] Initialised");
    try
    {
        tracker_ = makeTracker_();
        // For a BeatThis, isReady() is the call that loads the model, so the cost of loading falls
        // here and not on the first analysis.
        if (tracker_ != nullptr && tracker_->isReady())
        {
            log ("[BeatAnalysis] Beat This detector ready");
        }
        else
        {
            // A null tracker_ is how the other methods see that there is no tracker; keeping an
            // unready one would make loadCached() refuse results computed without it.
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
    closeRequestHandle();
    // After 5000 ms this returns even if the analysis is still running; the destructor then waits
    // without a limit.
    pool_.removeAllJobs (true, 5000);
    log ("[BeatAnalysisService] Shutdown complete");
}

void BeatAnalysisService::closeRequestHandle()
{
    // The exclusive lock is granted only when no request holds the shared one, so the pointer is
    // never cleared in the middle of a request.
    const std::unique_lock<std::shared_mutex> lock (requests_->mutex_);
    requests_->service_ = nullptr;
}

bool BeatAnalysisService::RequestHandle::detectBPMAsync (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                         Callback callback)
{
    // Held for the whole call, so the service cannot close between the null check and the queuing
    // of the job. Being shared, it lets several threads ask at the same time.
    const std::shared_lock<std::shared_mutex> lock (mutex_);
    if (service_ == nullptr)
        return false;
    service_->detectBPMAsync (buffer, sampleRate, std::move (callback));
    return true;
}

bool BeatAnalysisService::foundTempo (const BPMResult& result)
{
    // The bpm field cannot tell, since a default result already holds 120; the detectors' own
    // fields stay at 0 or false until one of them reports.
    return result.dwtBPM > 0.0f || result.ioiBPM > 0.0f || result.lteBPM > 0.0f || result.btUsedForFusion;
}

void BeatAnalysisService::applyOctaveCorrection (BPMResult& result)
{
    TempoCorrection::applyOctaveCorrection (result);
}

std::optional<BPMResult> BeatAnalysisService::loadCached (const juce::String& key) const
{
    auto cached = TempoCache::load (key);
    // With a tracker present, a result made without one counts as a miss, and the new analysis is
    // saved under the same key. Without a tracker a cached result of either kind is accepted.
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

    // The key is hashed from the caller's channel in place and a hit answers without a copy; a miss copies
    // the one channel the detection reads.
    const auto key = TempoCache::makeKey (buffer, sampleRate);
    if (auto cached = loadCached (key))
    {
        log ("[BeatAnalysisService] tempo cache HIT (key=" + shortKey (key) + ") bpm=" + juce::String (cached->bpm, 2));
        postToMessageThread (std::move (callback), std::move (*cached));
        return;
    }

    log ("[BeatAnalysisService] tempo cache MISS (key=" + shortKey (key) + juce::String::fromUTF8 (") \xe2\x80\x94 running full detection"));
    std::shared_ptr<const std::vector<float>> channel;
    try
    {
        const auto* samples = buffer.getReadPointer (0);
        // The job may run after the caller's buffer is gone, so it needs its own samples. The
        // shared_ptr lets the job's lambda be copied without copying the audio.
        channel = std::make_shared<const std::vector<float>> (samples, samples + buffer.getNumSamples());
    }
    catch (const std::bad_alloc&)
    {
        log ("[BeatAnalysisService] Out of memory copying the audio for the analysis");
        postToMessageThread (std::move (callback), BPMResult {});
        return;
    }

    // Capturing this is sound because the destructor waits for the pool before the members are
    // destroyed.
    pool_.addJob ([this, channel, sampleRate, key, callback = std::move (callback)]
                  {
                      // A failed analysis still answers, with the empty result, so the page stops waiting.
                      runAtThreadBoundary (
                          "[BeatAnalysisService]", "Analysis",
                          [&]
                          {
                              auto result = runHybridDetection (channel->data(), (int) channel->size(), sampleRate);
                              // Saved before the next line moves the result away.
                              TempoCache::save (key, result);
                              // The callback is copied here, not moved, so the failure handler
                              // below still has one to call.
                              postToMessageThread (callback, std::move (result));
                          },
                          [&] (const juce::String&) { postToMessageThread (callback, BPMResult {}); });
                  });
}

} // namespace tx5
