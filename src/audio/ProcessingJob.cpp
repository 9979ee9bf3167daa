/*
 * Reports one job's progress, tempo, failure or result on the event bus and clears the
 * coordinator's busy flag when the job ends. The stop flag is checked before failures, results and
 * slicer payloads go out; plain progress and tempo are sent without that check.
 */
#include "audio/ProcessingJob.h"

namespace tx5
{

juce::var makePayload (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        object->setProperty (key, value);
    return juce::var (object);
}

void publishProcessingProgress (EventBus& bus, int pct, const juce::String& msg)
{
    const auto* step = pct < 80 ? "separate" : (pct < 100 ? "detect" : "done");
    bus.publish ("processing.progress", makePayload ({ { "pct", pct }, { "msg", msg }, { "step", step } }));
}

void publishProcessingError (EventBus& bus, const juce::String& code, const juce::String& msg)
{
    bus.publish ("processing.error", makePayload ({ { "code", code }, { "msg", msg } }));
}

void ProcessingJobContext::publishProgress (int pct, const juce::String& msg)
{
    publishProcessingProgress (shared_.bus, pct, msg);
}

void ProcessingJobContext::publishTempo (double bpm, const juce::String& msg)
{
    shared_.bus.publish ("processing.progress",
                         makePayload ({ { "pct", 85 }, { "msg", msg }, { "bpm", bpm }, { "step", "tempo" } }));
}

void ProcessingJobContext::release()
{
    if (! released_)
    {
        released_ = true;
        shared_.busy = false;
    }
}

void ProcessingJobContext::fail (const juce::String& code, const juce::String& msg)
{
    const std::lock_guard<std::mutex> lock (shared_.resultLock);
    release();
    if (! isStopping())
        publishProcessingError (shared_.bus, code, msg);
}

void ProcessingJobContext::publishResult (const juce::var& result)
{
    const std::lock_guard<std::mutex> lock (shared_.resultLock);
    // The lock makes this check and the publishing below one step against shutdown, which sets the
    // flag under the same lock.
    if (isStopping())
        return;
    // Sent before release(), after which a next job may start and send progress of its own.
    publishProgress (100, "Done");
    release();
    shared_.bus.publish ("processing.result", result);
}

SlicingBackend::VizCallback ProcessingJobContext::makeVizForwarder()
{
    // The callback holds this context by bare pointer, so it must not be called after the context
    // is gone.
    return [this] (const juce::var& payload)
    {
        if (! isStopping())
            shared_.bus.publish ("processing.viz", payload);
    };
}

} // namespace tx5
