/*
 * Adapts the drum slicer, the tempo estimator and the loop detector to the interface the
 * coordinator's jobs call. The methods build their worker object afresh for the call, so no state
 * passes from one job to the next.
 */
#include "audio/DefaultSlicingBackend.h"

#include "analysis/tempo/LoopDetector.h"
#include "analysis/tempo/MiniBPM.h"
#include "audio/DrumSliceService.h"

namespace tx5
{

namespace
{
constexpr double lowestTempo = 50.0;
constexpr double highestTempo = 200.0;
} // namespace

DrumSliceResult DefaultSlicingBackend::sliceDrums (const juce::File& input, const juce::String& folderPrefix, VizCallback viz)
{
    DrumSliceService slicer;
    slicer.vizCallback_ = std::move (viz);
    // Slices with the default options; a caller can choose just the folder prefix and the
    // callback.
    return slicer.sliceFile (input, DrumSliceOptions {}, folderPrefix);
}

SeparationOutcome DefaultSlicingBackend::separateDrums (const juce::File&, const juce::String&, ProgressCallback, VizCallback)
{
    return { "Separation not available", {}, {}, {} };
}

double DefaultSlicingBackend::estimateTempo (const std::vector<float>& mono, double sampleRate, juce::Array<double>& candidates)
{
    MiniBPM estimator ((float) sampleRate);
    // Set before the estimate, which it limits to 50 to 200 bpm.
    estimator.setBpmRange (lowestTempo, highestTempo);
    const auto estimate = estimator.estimateTempo (mono.data(), (int) mono.size());
    // Read after the estimate has run. They are appended, so entries the caller already had stay.
    for (const auto candidate : estimator.getCandidates())
        candidates.add (candidate);
    return estimate;
}

LoopSections DefaultSlicingBackend::detectLoops (const std::vector<float>& mono, double sampleRate, double bpm)
{
    LoopDetector detector;
    auto result = detector.detectLoops (mono.data(), (juce::int64) mono.size(), sampleRate, bpm);
    // Moved out of the local result, which saves copying both lists.
    return { std::move (result.loopStarts), std::move (result.onsets) };
}

} // namespace tx5
