#pragma once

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

/** Separates a song into its four stems on a worker thread of its own, finds the stem files in the output
    folder and reports on "smode.separation.progress", ".message", ".complete" and ".error" from the message
    thread. Owned by SModeService, not registered.

    Public functions: message thread. Posted calls hold a weak reference, so none runs on a destroyed service;
    progress is dropped at delivery once the job is no longer running. Cancelled only by shutdown or
    destruction, which set the cancel flag and join the worker. */
class SModeSeparationService final : public IService
{
public:
    explicit SModeSeparationService (EventBus* bus);
    ~SModeSeparationService() override;

    void initialise() override;
    void shutdown() override;

    /** False, with a log line and nothing changed, while a separation runs. */
    bool startSeparation (const juce::File& song);

    /** From the start until the final event of the job has been published. */
    bool isRunning() const noexcept { return running_.load(); }

    /** The stem files of the folder, by name (Vocals, Bass, Drums, Melody or Other); every file in listing
        order when no name matches and there are at least four. Any thread. */
    static juce::Array<juce::File> findStemFiles (const juce::File& folder);

    /** Replaces the job runner (tests); call while no job runs. */
    void setRunnerFactory (SeparationRunnerFactory factory) { runnerFactory_ = std::move (factory); }

    /** The stem files of the last successful separation, in discovery order; set with the completion. */
    juce::Array<juce::File> stemFiles;

private:
    void run (const juce::File& song);
    void separate (const juce::File& song);
    juce::Array<juce::File> collectStems (const SeparationResult& result) const;
    void postError (const juce::String& error);
    void cancelAndJoin();
    void joinWorker();
    void post (std::function<void (SModeSeparationService&)> call);
    void publish (const char* topic, const juce::var& payload);

    EventBus* bus_ = nullptr;
    std::atomic<bool> running_ { false };
    std::atomic<bool> cancelRequested_ { false };
    std::unique_ptr<std::thread> worker_;
    SeparationRunnerFactory runnerFactory_;

    // Made on the message thread in the constructor; the worker only copies it.
    juce::WeakReference<SModeSeparationService> self_;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SModeSeparationService)
    JUCE_DECLARE_NON_COPYABLE (SModeSeparationService)
};

} // namespace tx5
