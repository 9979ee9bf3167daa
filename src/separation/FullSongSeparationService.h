#pragma once

#include "audio/SeparationRequest.h"
#include "core/IService.h"
#include "separation/SeparationJobRunner.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace tx5
{

class EventBus;

/** Separates the drums of one song or of a batch on a worker thread of its own, keeps the job's state and
    result for the root component, and publishes "fullSong.separation.*" events from the message thread.

    Public functions: message thread. Posted events hold a weak reference, so none runs on a destroyed
    service; progress and message events are dropped at delivery unless the job is still running. */
class FullSongSeparationService final : public IService
{
public:
    enum class State : int
    {
        Idle = 0,
        Running = 1,
        Done = 2,
        Failed = 3,
        Cancelled = 4
    };

    struct SingleResult
    {
        juce::File source;
        juce::File drumStem;
        juce::String error;
    };

    using RunnerFactory = SeparationRunnerFactory;

    explicit FullSongSeparationService (EventBus* bus);
    ~FullSongSeparationService() override;

    void initialise() override;
    void shutdown() override;

    bool startSeparation (const juce::File& song);
    bool startBatchSeparation (const juce::Array<juce::File>& songs);
    void joinWorker();

    SingleResult takeSingleResult();
    juce::Array<juce::File> takeBatchResults();
    bool hasPendingSingleResult() const;
    bool hasPendingBatchResult() const;

    juce::Array<juce::File> getBatchSources() const;
    juce::String getStatusMessage() const;
    juce::File getCurrentSource() const;

    /** Replaces the job runner (tests); call while no job runs. */
    void setRunnerFactory (RunnerFactory factory) { runnerFactory_ = std::move (factory); }

    // Read (and wants808s_ written) directly by the root component.
    std::atomic<State> state_ { State::Idle };
    std::atomic<int> progress_ { 0 };
    std::atomic<bool> wants808s_ { false };
    std::atomic<bool> isBatch_ { false };
    std::atomic<int> batchIndex_ { 0 };
    std::atomic<int> batchTotal_ { 0 };

private:
    /** Thread bodies: an exception from the job ends it Failed (Cancelled when asked to stop) with
        "fullSong.separation.error" "Separation failed: <text>". */
    void runSingle (juce::File song);
    void runBatch (juce::Array<juce::File> songs);
    void separateSingle (const juce::File& song);
    void separateBatch (const juce::Array<juce::File>& songs);
    void endWithException (const juce::File& song, const juce::String& exceptionText);
    SeparationRequest makeRequest (std::function<void (int, const juce::String&)> onProgress) const;
    void reportProgress (int percentage, const juce::String& text);
    void cancelAndJoin();

    /** Posts a call to the message thread that runs only while this service exists. */
    void post (std::function<void (FullSongSeparationService&)> call);
    void publish (const char* topic, const juce::var& payload);

    EventBus* bus_ = nullptr;
    std::atomic<bool> cancelRequested_ { false };
    std::atomic<bool> singleResultConsumed_ { true };
    std::atomic<bool> batchResultConsumed_ { true };

    juce::CriticalSection lock_;
    juce::String statusMessage_;
    juce::File currentSource_;
    juce::File resultSource_;
    juce::File resultDrumStem_;
    juce::String resultError_;
    juce::Array<juce::File> batchSources_;
    juce::Array<juce::File> batchResults_;

    std::unique_ptr<std::thread> worker_;
    RunnerFactory runnerFactory_;

    // Made on the message thread in the constructor; workers only copy it.
    juce::WeakReference<FullSongSeparationService> self_;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FullSongSeparationService)
};

} // namespace tx5
