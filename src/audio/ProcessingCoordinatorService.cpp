/*
 * Accepts slicing requests from the bus and runs each one on its own thread through the backend or
 * a job function. Both enqueue overloads store the grid data in members and publish a small
 * payload; handleEnqueue checks it, claims busy_, copies the stored data into a job and starts the
 * thread. runJob then picks the work by mode and reports through a ProcessingJobContext. stopping_
 * is shared by all of this: jobs check it around slow calls, and shutdown sets it before it joins
 * the threads.
 */
#include "audio/ProcessingCoordinatorService.h"

#include "audio/EightOhEightSliceExport.h"
#include "audio/GridSliceJob.h"
#include "audio/TempoFirstJob.h"
#include "core/AudioFormats.h"
#include "core/ThreadBoundary.h"

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}

// fromUTF8 is needed because the plain juce::String constructor expects ASCII only.
const juce::String musicTag = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 ");
} // namespace

ProcessingCoordinatorService::ProcessingCoordinatorService (EventBus& bus, std::unique_ptr<SlicingBackend> backend)
    : bus_ (bus),
      backend_ (std::move (backend))
{
    jassert (backend_ != nullptr);
}

ProcessingCoordinatorService::~ProcessingCoordinatorService()
{
    // The registry shuts every service down before deleting it; only a service left running stops here.
    if (! stopping_)
        shutdown();
}

void ProcessingCoordinatorService::initialise()
{
    // Resetting the flag lets the service run again after a shutdown. A subscription id of 0 means
    // not subscribed, so a repeated call does not subscribe twice.
    stopping_ = false;
    if (enqueueSubscription_ == 0)
        enqueueSubscription_ = bus_.subscribe ("processing.enqueue", [this] (const juce::var& payload) { handleEnqueue (payload); });
    backend_->start (bus_);
    // The format manager survives a shutdown, so a restart must not register the same formats
    // again.
    if (formatManager_.getNumKnownFormats() == 0)
        registerBasicFormats (formatManager_);
    log ("[ProcessingCoordinator] Tempo-First pipeline initialized");
}

void ProcessingCoordinatorService::shutdown()
{
    log ("[ProcessingCoordinator] === SHUTDOWN ===");
    {
        // Once the flag is set under this lock, no job can publish a result any more.
        const std::lock_guard<std::mutex> lock (resultLock_);
        stopping_ = true;
    }
    {
        // A std::thread destroyed while still joinable ends the program, so each one is joined
        // before the list is cleared.
        const std::lock_guard<std::mutex> lock (jobThreadsLock_);
        log ("[ProcessingCoordinator] Waiting for " + juce::String ((int) jobThreads_.size()) + " processing threads...");
        for (auto& job : jobThreads_)
            if (job.thread.joinable())
                job.thread.join();
        jobThreads_.clear();
    }
    log ("[ProcessingCoordinator] All processing threads joined");
    // Stopped only after the joins, because a running job may still be inside a backend call.
    backend_->stop();

    // The subscription is kept until here, so a request that arrives during the wait still gets a
    // "shutting_down" answer.
    if (enqueueSubscription_ != 0)
    {
        bus_.unsubscribe ("processing.enqueue", enqueueSubscription_);
        enqueueSubscription_ = 0;
    }
    log ("[ProcessingCoordinator] Shutdown complete");
}

void ProcessingCoordinatorService::enqueue (const juce::File& input, int mode, const BeatGridInfo& grid)
{
    {
        // The lock is released before publish: the handler runs on this same thread and takes
        // pendingLock_ itself, and a std::mutex locked twice by one thread would deadlock.
        const std::lock_guard<std::mutex> lock (pendingLock_);
        pendingGrid_ = grid;
        // Without this, the points of an earlier request would slip into this job.
        pendingSlicePoints_.clear();
    }
    log (musicTag + "[ProcessingCoordinator] enqueue with BeatGridInfo: bpm=" + juce::String (grid.bpmResult.bpm, 1)
         + " downbeat=" + juce::String (grid.downbeatTime, 3) + "s loops=" + juce::String ((int) grid.detectedLoops.size()));
    bus_.publish ("processing.enqueue", makePayload ({ { "file", input.getFullPathName() }, { "mode", mode } }));
}

void ProcessingCoordinatorService::enqueue (const juce::File& input, int mode, const BeatGridInfo& grid,
                                            const GridSlicePoints& points)
{
    {
        const std::lock_guard<std::mutex> lock (pendingLock_);
        pendingGrid_ = grid;
        pendingSlicePoints_ = points;
    }
    log (musicTag + "[ProcessingCoordinator] enqueue with GridSlicePoints (Mode 4): " + juce::String ((int) points.size())
         + " points");
    bus_.publish ("processing.enqueue", makePayload ({ { "file", input.getFullPathName() }, { "mode", mode } }));
}

// Claims busy_, validates the payload and starts the job thread. Each refusal after the claim must
// set busy_ back to false, or every later request would be answered with "busy".
void ProcessingCoordinatorService::handleEnqueue (const juce::var& payload)
{
    if (stopping_)
    {
        publishProcessingError (bus_, "shutting_down", "Service is shutting down");
        return;
    }
    // exchange tests and sets in one step, so of two callers at the same moment only one sees
    // false and goes on.
    if (busy_.exchange (true))
    {
        publishProcessingError (bus_, "busy", "Already processing - please wait");
        return;
    }
    if (payload.getDynamicObject() == nullptr)
    {
        busy_ = false;
        publishProcessingError (bus_, "bad_payload", "Enqueue payload must be object");
        return;
    }

    const auto path = payload["file"].toString();
    // juce::File expects an absolute path. A relative or empty one becomes an empty File, which
    // fails the existence check below and ends as "no_input".
    const auto input = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    // A payload without a mode gives 0, which is no known mode: the job still starts and then
    // fails with "invalid_mode".
    const auto mode = payload.hasProperty ("mode") ? (int) payload["mode"] : 0;
    if (! input.existsAsFile())
    {
        busy_ = false;
        publishProcessingError (bus_, "no_input", "Input file not found");
        return;
    }

    publishProcessingProgress (bus_, 5, "Queued");

    ProcessingJob job;
    job.input = input;
    job.mode = mode;
    {
        // The job gets its own copies, so a later enqueue cannot change a running job. The stored
        // values stay in place, so a request published straight on the bus uses those of the last
        // enqueue call.
        const std::lock_guard<std::mutex> lock (pendingLock_);
        job.grid = pendingGrid_;
        job.slicePoints = pendingSlicePoints_;
    }

    juce::String refusal;
    {
        // Under the lock shutdown joins with, so every started thread is in the list it joins.
        const std::lock_guard<std::mutex> lock (jobThreadsLock_);
        // Threads that have ended stay in the list until someone joins them; doing it here keeps
        // the list from growing with each job.
        joinFinishedThreads();
        if (stopping_)
        {
            refusal = "shutting_down";
        }
        else
        {
            // The flag is shared between the thread and its list entry, so it stays valid when the
            // entry moves inside the vector.
            auto finished = std::make_shared<std::atomic<bool>> (false);
            try
            {
                std::thread thread ([this, job, finished]
                                    {
                                        runJob (job);
                                        *finished = true;
                                    });
                jobThreads_.push_back ({ std::move (thread), finished });
            }
            catch (const std::system_error&)
            {
                refusal = "thread_failed";
            }
        }
    }

    // Reported after the lock is released, so subscribers do not run while jobThreadsLock_ is
    // held.
    if (refusal.isNotEmpty())
    {
        busy_ = false;
        publishProcessingError (bus_, refusal, refusal == "shutting_down" ? "Service is shutting down"
                                                                   : "Could not start the processing thread");
    }
}

// The caller must hold jobThreadsLock_. The flag is set as the thread's last step, so join waits
// only for the thread to exit, not for a job.
void ProcessingCoordinatorService::joinFinishedThreads()
{
    for (auto it = jobThreads_.begin(); it != jobThreads_.end();)
    {
        if (*it->finished)
        {
            it->thread.join();
            it = jobThreads_.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

void ProcessingCoordinatorService::runJob (const ProcessingJob& job)
{
    ProcessingJobContext context ({ bus_, stopping_, busy_, resultLock_, *backend_, formatManager_ });
    runAtThreadBoundary (
        "[ProcessingCoordinator]", "Job",
        [&]
        {
            // Shutdown may have begun between the start of the thread and this point.
            if (stopping_)
                return;
            switch (job.mode)
            {
                case drumSlice: runDrumSlice (job, context); break;
                case fullSong: runFullSong (job, context); break;
                case tempoFirst: runTempoFirstJob (job, context); break;
                case gridSlice: runGridSliceJob (job, context); break;
                default: context.fail ("invalid_mode", "Unknown processing mode: " + juce::String (job.mode)); break;
            }
        },
        [&context] (const juce::String& error)
        {
            // A job that already published its end (a subscriber threw) reports nothing more.
            if (! context.hasEnded())
                context.fail ("job_failed", "Processing failed: " + error);
        });
    // Placed after the boundary call so that it also runs when the job failed with an exception.
    context.release();
}

void ProcessingCoordinatorService::runDrumSlice (const ProcessingJob& job, ProcessingJobContext& context)
{
    context.publishProgress (10, "Analyzing drum stem...");
    const auto slices = backend_->sliceDrums (job.input, "tobrix_", context.makeVizForwarder());
    // Checked before the error, so a job interrupted by shutdown is not reported as failed.
    if (stopping_)
        return;
    if (slices.error.isNotEmpty())
    {
        context.fail ("slice_failed", slices.error);
        return;
    }

    context.publishProgress (90, "Finalizing...");
    context.publishResult (makePayload ({ { "outputs", slices.files }, { "outputDir", slices.outputDir.getFullPathName() } }));
}

void ProcessingCoordinatorService::runFullSong (const ProcessingJob& job, ProcessingJobContext& context)
{
    context.publishProgress (0, "Queued");
    // The callbacks capture context by reference, so the backend must not call them after
    // separateDrums has returned. The last one lets it ask during the work whether to give up,
    // which shortens the wait in shutdown.
    const auto separation = backend_->separateDrums (
        job.input, "fullSong_",
        [this, &context] (int pct, const juce::String& msg)
        {
            if (! stopping_)
                context.publishProgress (pct, msg);
        },
        context.makeVizForwarder(), [this] { return stopping_.load(); });
    if (stopping_)
        return;
    if (separation.error.isNotEmpty())
    {
        context.fail ("full_song_failed", separation.error);
        return;
    }

    juce::StringArray outputs;
    for (const auto& file : separation.files)
        outputs.add (file.getFullPathName());
    context.publishResult (makePayload ({ { "outputs", outputs },
                                           { "outputDir", separation.outputFolder.getFullPathName() },
                                           { "drumStemFile", separation.drumStem.getFullPathName() } }));
}

void ProcessingCoordinatorService::setEightOhEightStemHint (const juce::File& folder)
{
    eightOhEightSlices::setStemHint (folder);
}

// Static and run on the caller's thread: it neither checks nor sets busy_, so it can overlap a
// running job.
int ProcessingCoordinatorService::exportEightOhEightSlicesTo (const juce::File& input, const juce::File& outputFolder,
                                                              juce::StringArray& outputs)
{
    return eightOhEightSlices::exportTo (input, outputFolder, outputs);
}

} // namespace tx5
