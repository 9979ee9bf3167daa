#pragma once

#include "audio/BeatGridInfo.h"
#include "audio/SlicingBackend.h"
#include "core/EventBus.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace tx5
{

/** What one job thread works on: its own copies of the grid and slice points, taken when it was accepted. */
struct ProcessingJob
{
    juce::File input;
    int mode = 0;
    std::optional<BeatGridInfo> grid;
    GridSlicePoints slicePoints;
};

/** "processing.progress" {pct, msg, step}: step "separate" below 80, "detect" below 100, else "done". Any thread. */
void publishProcessingProgress (EventBus& bus, int pct, const juce::String& msg);
/** "processing.error" {code, msg}. Any thread. */
void publishProcessingError (EventBus& bus, const juce::String& code, const juce::String& msg);

/** A var holding an object with these properties, in this order. */
juce::var makePayload (std::initializer_list<std::pair<const char*, juce::var>> properties);

/** The coordinator's state and tools as one job sees them; made per job, used on the job's thread. */
class ProcessingJobContext
{
public:
    struct Shared
    {
        EventBus& bus;
        std::atomic<bool>& stopping;
        std::atomic<bool>& busy;
        std::mutex& resultLock; // held by shutdown while it sets the stop flag
        SlicingBackend& backend;
        juce::AudioFormatManager& formats;
    };

    explicit ProcessingJobContext (Shared shared) : shared_ (shared) {}

    bool isStopping() const noexcept { return shared_.stopping; }

    void publishProgress (int pct, const juce::String& msg);
    /** The tempo report {pct 85, msg, bpm, step "tempo"}. */
    void publishTempo (double bpm, const juce::String& msg);

    /** The job's last words: each frees the coordinator for the next request first, so a subscriber may
        enqueue again as soon as it hears of the end. A stopping service publishes neither. */
    void fail (const juce::String& code, const juce::String& msg);
    void publishResult (const juce::var& result);

    /** Frees the coordinator if the job has not done so yet. */
    void release();
    /** True once the job failed, published its result or released the coordinator. */
    bool hasEnded() const noexcept { return released_; }

    /** Forwards slicer and separation payloads to "processing.viz" while the service is not stopping. */
    SlicingBackend::VizCallback makeVizForwarder();

    SlicingBackend& backend() noexcept { return shared_.backend; }
    juce::AudioFormatManager& formats() noexcept { return shared_.formats; }

private:
    Shared shared_;
    bool released_ = false;
};

} // namespace tx5
