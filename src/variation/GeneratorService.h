#pragma once

#include "core/IService.h"
#include "variation/VariationJob.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tx5
{

class EventBus;

/** Turns queued variation jobs into WAV files var_00.wav, var_01.wav ... in a session folder under
    "variations_tx5" in the private temp folder, on a pool of at most four workers, and reports
    "tx5.variation.progress", ".ready" and ".error" from the worker that runs the job.

    initialise and shutdown run on the message thread; enqueue on any thread; everything else on the workers. */
class GeneratorService final : public IService
{
public:
    static constexpr int maxWorkers = 4;
    static constexpr int maxActiveJobs = 4;
    static constexpr int maxQueuedJobs = 100;
    static constexpr int sessionMaxAgeHours = 24;

    explicit GeneratorService (EventBus* bus);
    ~GeneratorService() override;

    void initialise() override;

    /** Stops every engine before its next variation and every job before its next file, joins the workers and
        discards the queue. Harmless when called again. */
    void shutdown() override;

    /** Queues a copy, dropping the oldest when 100 wait; refused while the service stops. */
    void enqueue (const VariationJob& job);

    /** The folder of all sessions ("variations_tx5" in the private temp folder). */
    static juce::File getVariationsFolder();

    /** variations_tx5/sessionId, created with its parent when missing. */
    static juce::File getSessionDir (const juce::String& sessionId);

    /** Deletes the session folders last modified more than hours ago; loose files stay. */
    static void cleanupOldSessions (int hours);

    /** False for an id that would place files outside "variations_tx5" ("..", a leading "~", "/" or "\"). */
    static bool isSafeSessionId (const juce::String& sessionId);

    /** min(hardware concurrency, 4), and 1 when the platform reports 0. */
    static int workerCountFor (unsigned int hardwareConcurrency);

    /** Copies of the waiting jobs, oldest first. Any thread. */
    std::vector<VariationJob> getQueuedJobs() const;
    int getWorkerCount() const { return (int) workers_.size(); }

private:
    void workerLoop();
    void workerCopyJob (const VariationJob& job);
    void runJob (const VariationJob& job);

    /** Writes one file of the job and adds it to files; false (with the error published) when it failed. */
    bool writeOutput (const VariationJob& job, const juce::File& folder, int index,
                      const juce::AudioBuffer<float>& buffer, double sampleRate, juce::StringArray& files);

    void publishProgress (const VariationJob& job, int current, int total);
    void publishReady (const VariationJob& job, const juce::StringArray& files);
    void publishError (const VariationJob& job, const juce::String& message, bool recoverable = false);

    EventBus* bus_;
    std::atomic<bool> stopping_ { false };
    std::deque<VariationJob> queue_;
    mutable std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::vector<std::thread> workers_;
    std::atomic<bool> running_ { false };
    std::mutex activeMutex_;
    std::condition_variable activeCv_;
    std::atomic<int> activeJobs_ { 0 };

    JUCE_DECLARE_NON_COPYABLE (GeneratorService)
};

} // namespace tx5
