#pragma once

#include "audio/DrumSliceOptions.h"
#include "audio/SeparationRequest.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace tx5
{

class EventBus;

/** Loop boundaries and hit onsets of a mono signal, in samples, ascending. */
struct LoopSections
{
    std::vector<juce::int64> loopStarts;
    std::vector<juce::int64> onsets;
};

/** What the processing coordinator's jobs use of the drum slicer, the separation backend and the tempo
    analysis. Every member runs synchronously on the job thread. */
class SlicingBackend
{
public:
    using VizCallback = std::function<void (const juce::var&)>;
    using ProgressCallback = std::function<void (int pct, const juce::String& msg)>;

    virtual ~SlicingBackend() = default;

    /** From the coordinator's initialise and shutdown, on the message thread; no job runs during stop. */
    virtual void start (EventBus& bus) {}
    virtual void stop() {}

    /** Slices the input at its drum hits with the default options into a new folder prefix + time stamp. */
    virtual DrumSliceResult sliceDrums (const juce::File& input, const juce::String& folderPrefix, VizCallback viz) = 0;

    /** Separates the drums of a song (no 808 slices) and slices the drum stem; gives up when asked to. */
    virtual SeparationResult separateDrums (const juce::File& input, const juce::String& folderPrefix,
                                            ProgressCallback progress, VizCallback viz,
                                            std::function<bool()> isCancelled) = 0;

    /** Tempo of a mono signal between 50 and 200 BPM; 0 or less when none is found. Candidates best first. */
    virtual double estimateTempo (const std::vector<float>& mono, double sampleRate, juce::Array<double>& candidates) = 0;

    /** 4-bar loop boundaries and hit onsets of a mono signal of known tempo. */
    virtual LoopSections detectLoops (const std::vector<float>& mono, double sampleRate, double bpm) = 0;
};

} // namespace tx5
