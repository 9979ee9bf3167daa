#pragma once

#include "analysis/tempo/BPMResult.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tx5
{

/** Small steps of the hybrid tempo detection between its detectors. Stateless; any thread. */
namespace TempoCorrection
{
    /** Reconciles the DWT tempo with the LTE tempo when one is about twice the other; writes
        `correctedBPM` and `octaveCorrected`. */
    void applyOctaveCorrection (BPMResult& result);

    /** Low-passes every channel at 10 kHz and keeps the odd-numbered samples: half the samples, to be
        used at half the rate. */
    juce::AudioBuffer<float> decimate2x (const juce::AudioBuffer<float>& input, double sampleRate);

    struct Phase
    {
        double phaseSec = 0.0;
        float confidence = 0.0f;
    };

    /** The offset of the beat grid at `bpm` that best fits the onsets, searched in 5 ms steps. Only onsets
        within [rangeStartSec, rangeEndSec] count; a negative end counts them all. */
    Phase optimizePhase (const std::vector<double>& onsetTimesSec, double bpm, double rangeStartSec,
                         double rangeEndSec);
}

} // namespace tx5
