#pragma once

#include "audio/DrumSliceOptions.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace tx5
{

/** The drum slicer: finds drum hits in a file (log-power mel spectral flux with adaptive peak picking),
    re-aligns them on a second novelty measure and writes one WAV file per hit.

    Constructed by value by the job that needs it; every member runs synchronously on the calling thread
    (a job or worker thread), which also receives the visualisation payloads. */
class DrumSliceService
{
public:
    /** Receives the visualisation payloads on the calling thread, inside the call. Empty: none are built. */
    std::function<void (const juce::var&)> vizCallback_;

    /** Onset times in seconds of channel 0, in the order picked. */
    juce::Array<double> detectOnsets (const juce::AudioBuffer<float>& mono, double sampleRate,
                                      const DrumSliceOptions& options);

    /** The two detector variants; they give identical onsets, computeOnsets also reports flux statistics. */
    juce::Array<double> computeOnsetsOptimized (const juce::AudioBuffer<float>& mono, double sampleRate,
                                                const DrumSliceOptions& options);
    juce::Array<double> computeOnsets (const juce::AudioBuffer<float>& mono, double sampleRate,
                                       const DrumSliceOptions& options);

    /** Moves each onset to the frame of highest 40-band novelty within three frames and drops those below
        options.minNovelty. Input order is kept. */
    juce::Array<double> superviseOnsets (const juce::AudioBuffer<float>& mono, double sampleRate,
                                         const juce::Array<double>& onsets, const DrumSliceOptions& options);

    /** Detects, supervises and exports the hits of a file into a new folder prefix + date-time inside the
        program's private temp folder. */
    DrumSliceResult sliceFile (const juce::File& input, const DrumSliceOptions& options, const juce::String& prefix);

    /** Writes "sample_%03d.wav" per slice between consecutive onsets; returns the written paths. */
    juce::StringArray exportSlices (const juce::AudioBuffer<float>& source, double sampleRate,
                                    const juce::Array<double>& onsetTimes, const juce::File& folder);

    /** Removes silence in front of the first audible sample, keeping a 64-sample margin; returns the number of
        samples removed. Slices under 256 samples are left alone. */
    int trimLeadingSilence (juce::AudioBuffer<float>& slice, int sliceNumber);

    /** Start of the main content: passes over a short click (1 to 4 windows of 256 samples) followed by at
        least three quiet windows. */
    int detectBlipPattern (const juce::AudioBuffer<float>& buffer, float rmsThreshold);

    /** The detector's onsets of a file (all channels averaged, no supervision); empty on any failure. */
    static juce::Array<double> detectOnsetsForFile (const juce::File& file, const DrumSliceOptions& options);

private:
    juce::Array<double> runDetector (const juce::AudioBuffer<float>& mono, double sampleRate,
                                     const DrumSliceOptions& options, bool withFluxStats, bool logSteps);
    void sendViz (const juce::var& payload);
};

/** Root mean square over all channels of samples start ... min(start + length, n) - 1; 0 for an empty range. */
float computeWindowRms (const juce::AudioBuffer<float>& buffer, int start, int length);

} // namespace tx5
