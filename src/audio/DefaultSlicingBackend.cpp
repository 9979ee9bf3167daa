#include "audio/DefaultSlicingBackend.h"

namespace tx5
{

DrumSliceOutcome DefaultSlicingBackend::sliceDrums (const juce::File&, const juce::String&, VizCallback)
{
    return { {}, {}, "Drum slicer not available" };
}

SeparationOutcome DefaultSlicingBackend::separateDrums (const juce::File&, const juce::String&, ProgressCallback, VizCallback)
{
    return { "Separation not available", {}, {}, {} };
}

double DefaultSlicingBackend::estimateTempo (const std::vector<float>&, double, juce::Array<double>&)
{
    return 0.0;
}

LoopSections DefaultSlicingBackend::detectLoops (const std::vector<float>&, double, double)
{
    return {};
}

} // namespace tx5
