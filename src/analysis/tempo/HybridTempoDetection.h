#pragma once

#include "analysis/tempo/BPMResult.h"
#include "analysis/tempo/BeatTracker.h"
#include "analysis/tempo/LteAnalysis.h"

namespace tx5
{

/** The tempo analysis of a cache miss: wavelet and inter-onset detectors in parallel, the loop tempo
    estimator, octave correction, a rule-based choice, the beat phase and the neural tracker's override. Runs
    on the caller's thread and waits for its two tasks; keeps no state. The samples must stay valid for the
    whole run. */
namespace HybridTempoDetection
{
    /** The tracker may be null (no neural stage). */
    BPMResult run (const float* samples, int numSamples, double sampleRate, BeatTracker* tracker);

    // The steps of a run, each a function of the result fields they read.

    /** Halves above 200, then doubles a positive tempo below 60. */
    float foldTempo (float bpm);

    /** When DWT and IOI agree closely and confidently: sets the merged tempo and returns true. */
    bool tryEarlyExit (BPMResult& result);

    /** Takes the loop tempo estimator's tempo (folded), score and flags, and its onset function unless the
        run analysed a window of the audio. */
    void applyLoopTempoEstimate (BPMResult& result, const LteAnalysisResult& lte, bool windowed);

    /** The first of the selection rules that applies sets `bpm`, `confidence` and `detectorSource`. */
    void selectFinalTempo (BPMResult& result);

    /** Takes the tracker's tempo, beats and downbeats when it is confident; keeps the classical result when
        it throws. */
    void applyBeatTracker (BPMResult& result, BeatTracker& tracker, const float* samples, int numSamples,
                           double sampleRate);
}

} // namespace tx5
