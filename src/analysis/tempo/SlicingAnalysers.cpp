/*
 * Each constructor fills its object's own format manager and logs one line; a LoopDivider or
 * BeatAlignedSlicer builds its TempoAnalyzer member first, so that line comes earlier.
 */
#include "analysis/tempo/SlicingAnalysers.h"

#include "core/AudioFormats.h"

namespace tx5
{

TempoAnalyzer::TempoAnalyzer()
{
    registerBasicFormats (formats_);
    juce::Logger::writeToLog ("[TempoAnalyzer] Initialized");
}

LoopDivider::LoopDivider()
{
    registerBasicFormats (formats_);
    juce::Logger::writeToLog ("[LoopDivider] Created");
}

BeatAlignedSlicer::BeatAlignedSlicer()
{
    registerBasicFormats (formats_);
    juce::Logger::writeToLog ("[BeatAlignedSlicer] Created");
}

} // namespace tx5
