#pragma once

#include "analysis/tempo/AutoLoopDetection.h"

#include <array>
#include <optional>
#include <vector>

namespace tx5
{

/** Where the auto-loop bar grid starts and which tempo its loops use: from the onset function, the raw
    samples and their low-passed energy. Pure; runs on the caller's thread. */
namespace GridRefinement
{
    /** The analysed audio: channel 0 and its rate. */
    struct Audio
    {
        const float* samples = nullptr;
        int numSamples = 0;
        double sampleRate = 0.0;

        double durationSec() const noexcept { return sampleRate > 0.0 ? numSamples / sampleRate : 0.0; }
    };

    /** Sets gridOffsetSec, hasGridOffset, bpm, refinedBpm, tempoConfidence and tempoRefined of a result
        whose bars, anchors and barLagFrames are set. */
    void refine (const std::vector<float>& odf, double frameRate, float dwtBpm, Audio audio, AutoLoopResult& result);

    /** Start of the first 2 ms window of the first 500 ms whose peak exceeds 5 % of their largest peak;
        none for silence or rates below 1000 Hz (a window needs two samples). */
    std::optional<double> firstTransientSec (Audio audio);

    struct BeatTempo
    {
        int lag = 0;               // frames per beat
        double bpm = 0.0;          // Tb
        double tripletBpm = 0.0;   // Tt, at 4/3 of the lag
        double tripletStrength = 0.0;
    };

    /** The beat lag of 60 to 180 BPM with the largest mean product, and the strength of its 4/3 lag. */
    BeatTempo findBeatTempo (const std::vector<float>& odf, double frameRate);

    /** The triplet tempo when the beat looks like 4/3 of it; else the beat tempo, halved, doubled or
        averaged against the wavelet tempo. */
    double decideBeatTempo (const BeatTempo& beat, float dwtBpm);

    /** The phase of 200 steps across a bar whose beat positions sum the most onset function. */
    double gridPhaseSec (const std::vector<float>& odf, double frameRate, double barSec, double durationSec);

    /** RMS per frame of hop sampleRate / frameRate of a 100 Hz one-pole low-pass of the samples. */
    std::vector<float> bassEnvelope (Audio audio, double frameRate);

    /** The beat (0 to 3) with the strictly largest score; ties go to the earlier beat. */
    int kickBeat (const std::array<double, 4>& scores) noexcept;

    struct Downbeat
    {
        int bar = 0;
        double timeSec = 0.0;
    };

    /** The onset function's largest value within 0.15 beats of each bar start, where it exceeds threshold. */
    std::vector<Downbeat> findDownbeats (const std::vector<float>& odf, double frameRate, double barSec,
                                         double phaseSec, double durationSec, int totalBars, float threshold);

    struct DownbeatFit
    {
        double slope = 0.0;     // seconds per bar
        double intercept = 0.0; // seconds
        double rSquared = 0.0;
    };

    /** Least squares of downbeat time over bar number; needs two different bars. */
    DownbeatFit fitDownbeats (const std::vector<Downbeat>& downbeats);
}

} // namespace tx5
