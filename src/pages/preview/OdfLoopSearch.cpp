/*
 * Runs the beat service's loop search on a finished tempo result and repacks what it finds for the
 * preview page, logging a summary. Without onset data it returns an empty finding before the
 * search is called.
 */
#include "pages/preview/OdfLoopSearch.h"

#include "analysis/tempo/BeatAnalysisService.h"

namespace tx5
{

OdfLoopFinding findOdfLoops (const BPMResult& result, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    if (result.odf.empty())
    {
        juce::Logger::writeToLog (juce::String::fromUTF8 ("[Preview] \xe2\x9a\xa0\xef\xb8\x8f No ODF data available for auto-loop detection"));
        return {};
    }

    // The loops are one bar of four beats, whatever the grid's measure.
    const auto found = BeatAnalysisService::detectLoopsFromODF (result, audio, sampleRate, 4);
    // Two values change name on the way: the bar correlation becomes the confidence, and the grid
    // offset becomes the downbeat shift, still in seconds.
    OdfLoopFinding finding;
    finding.loops = found.loops;
    finding.bpm = found.bpm;
    finding.confidence = found.barCorrelation;
    finding.downbeatShiftSec = found.gridOffsetSec;
    finding.gridConfidence = found.gridConfidence;

    // Scales for reading only: a shift of 0.0125 s is logged as 12.5 ms, while the finding keeps
    // seconds and fractions.
    auto line = "[Preview] ODF auto-loops: " + juce::String ((int) finding.loops.size()) + " loops, BPM "
                + juce::String (finding.bpm, 2) + ", confidence " + juce::String (finding.confidence * 100.0f, 1)
                + "%, grid confidence " + juce::String (finding.gridConfidence * 100.0f, 1) + "%, downbeat shift "
                + juce::String (finding.downbeatShiftSec * 1000.0, 1) + " ms";
    if (found.tempoRefined)
        line << ", tempo refined (confidence " << juce::String (found.tempoConfidence, 3) << ")";
    juce::Logger::writeToLog (line);
    return finding;
}

} // namespace tx5
