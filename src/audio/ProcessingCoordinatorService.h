#pragma once

#include "audio/ProcessingJob.h"
#include "core/IService.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tx5
{

/** Turns one audio file into slices, loops and stems in the background, one job at a time, each on a thread
    of its own; reports on the bus under "processing.". A request made while a job runs is refused ("busy").

    enqueue and the "processing.enqueue" handler run on the caller's thread, which also receives the
    "Queued" progress and the refusals; everything else of a job is published from the job's thread. */
class ProcessingCoordinatorService : public IService
{
public:
    enum Mode
    {
        drumSlice = 1,
        fullSong = 2,
        tempoFirst = 3,
        gridSlice = 4
    };

    /** The backend does the jobs' work; the program's own is DefaultSlicingBackend, a layer above. */
    ProcessingCoordinatorService (EventBus& bus, std::unique_ptr<SlicingBackend> backend);
    ~ProcessingCoordinatorService() override;

    /** Message thread. */
    void initialise() override;
    /** Message thread; waits for a running job, which then publishes nothing more. Never from a job thread. */
    void shutdown() override;

    void enqueue (const juce::File& input, int mode, const BeatGridInfo& grid);
    void enqueue (const juce::File& input, int mode, const BeatGridInfo& grid, const GridSlicePoints& points);

    /** The folder of the bass stem the preview page last loaded, where 808.json is looked for second. */
    static void setEightOhEightStemHint (const juce::File& folder);
    static int exportEightOhEightSlicesTo (const juce::File& input, const juce::File& outputFolder,
                                           juce::StringArray& outputs);

private:
    struct JobThread
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void handleEnqueue (const juce::var& payload);
    void runJob (const ProcessingJob& job);
    void runDrumSlice (const ProcessingJob& job, ProcessingJobContext& context);
    void runFullSong (const ProcessingJob& job, ProcessingJobContext& context);
    void joinFinishedThreads();

    std::optional<BeatGridInfo> pendingGrid_;
    GridSlicePoints pendingSlicePoints_;
    std::mutex pendingLock_;

    EventBus& bus_;
    std::uint64_t enqueueSubscription_ = 0;
    std::unique_ptr<SlicingBackend> backend_;
    juce::AudioFormatManager formatManager_;

    std::vector<JobThread> jobThreads_;
    std::mutex jobThreadsLock_;
    std::atomic<bool> stopping_ { false };
    std::atomic<bool> busy_ { false };
    std::mutex resultLock_;

    JUCE_DECLARE_NON_COPYABLE (ProcessingCoordinatorService)
};

} // namespace tx5
