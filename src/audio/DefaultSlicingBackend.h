#pragma once

#include "audio/SlicingBackend.h"

namespace tx5
{

/** The program's own drum slicer, separation and tempo analysis behind the coordinator's jobs. */
class DefaultSlicingBackend : public SlicingBackend
{
public:
    DrumSliceResult sliceDrums (const juce::File& input, const juce::String& folderPrefix, VizCallback viz) override;
    SeparationOutcome separateDrums (const juce::File& input, const juce::String& folderPrefix, ProgressCallback progress,
                                     VizCallback viz) override;
    double estimateTempo (const std::vector<float>& mono, double sampleRate, juce::Array<double>& candidates) override;
    LoopSections detectLoops (const std::vector<float>& mono, double sampleRate, double bpm) override;
};

} // namespace tx5
