/*
 * Holds three independent steps of tempo detection that share only the log helper.
 * applyOctaveCorrection merges two tempi already stored in a result, decimate2x filters audio and
 * halves its sample count, and optimizePhase places a beat grid of known tempo on a list of onset
 * times. Each works on its arguments alone, so the caller decides the order.
 */
#include "analysis/tempo/TempoCorrection.h"

#include <cmath>
#include <limits>

namespace tx5
{
namespace
{
    void log (const juce::String& line)
    {
        juce::Logger::writeToLog (line);
    }
} // namespace

// The ratio LTE/DWT picks the rule. DWT 70 with LTE 140 gives 2.0, so LTE is halved to 70 and the
// flag set; DWT 140 with LTE 70 gives 0.5, so 70 is taken as it is and the flag stays false.
void TempoCorrection::applyOctaveCorrection (BPMResult& result)
{
    const auto d = result.dwtBPM;
    const auto l = result.lteBPM;
    log ("[BeatAnalysisService] --- Octave Correction ---");

    result.octaveCorrected = false;
    // The negated comparisons count NaN as missing, like 0 and negative values, and keep the
    // division below from dividing by zero. If both are missing, the LTE value is passed on.
    if (! (d > 0.0f) || ! (l > 0.0f))
    {
        result.correctedBPM = d > 0.0f ? d : l;
        log ("   No correction possible (missing detector result)");
    }
    else
    {
        log ("   DWT: " + juce::String (d, 3) + " BPM");
        log ("   LTE: " + juce::String (l, 3) + " BPM");
        const auto ratio = l / d;
        log ("   Ratio (LTE/DWT): " + juce::String (ratio, 3));

        // Bounds are exclusive: a ratio exactly on one falls to the last rule.
        if (ratio > 1.9f && ratio < 2.1f)
        {
            // Half of LTE is used rather than DWT itself: 141 against 70 gives 70.5.
            result.correctedBPM = l * 0.5f;
            result.octaveCorrected = true;
            log (juce::String::fromUTF8 ("   \xe2\x9a\xa1 OCTAVE CORRECTION: LTE was 2x DWT, halving LTE"));
        }
        else if (ratio >= 2.1f)
        {
            result.correctedBPM = d;
            log ("   Detectors disagree - using DWT as reference");
        }
        else if (ratio > 0.45f && ratio < 0.55f)
        {
            result.correctedBPM = l;
            log ("   DWT was 2x LTE, using LTE directly");
        }
        else if (ratio > 0.95f && ratio < 1.05f)
        {
            // For example, 120 and 122 have a ratio of about 1.017 and give 121.
            result.correctedBPM = (l + d) * 0.5f;
            log ("   Detectors agree - averaging for precision");
        }
        else
        {
            // Takes the gaps between the bands, such as DWT 100 with LTE 150: the ratio 1.5 fits
            // no rule, so the result is 100.
            result.correctedBPM = d;
            log ("   Detectors disagree - using DWT as reference");
        }
    }
    log ("   Corrected BPM: " + juce::String (result.correctedBPM, 3));
}

juce::AudioBuffer<float> TempoCorrection::decimate2x (const juce::AudioBuffer<float>& input, double sampleRate)
{
    const auto numChannels = input.getNumChannels();
    const auto numIn = input.getNumSamples();
    juce::AudioBuffer<float> output (numChannels, numIn / 2);
    if (sampleRate <= 0.0)
    {
        output.clear();
        return output;
    }

    // RBJ biquad low-pass at 10 kHz, Q = 1/sqrt(2).
    const auto w0 = 2.0 * juce::MathConstants<double>::pi * 10000.0 / sampleRate;
    // The factor is 1 / (2Q), which for this Q equals 1/sqrt(2).
    const auto alpha = std::sin (w0) * 0.7071067811865476;
    const auto cosW0 = std::cos (w0);
    // All coefficients are divided by a0 in advance, so the loop needs no division. They give a
    // gain of 1 at 0 Hz, which keeps the level of low frequencies.
    const auto a0 = 1.0 + alpha;
    const auto b0 = (1.0 - cosW0) / 2.0 / a0;
    const auto b1 = (1.0 - cosW0) / a0;
    const auto b2 = b0;
    const auto a1 = -2.0 * cosW0 / a0;
    const auto a2 = (1.0 - alpha) / a0;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* x = input.getReadPointer (channel);
        auto* out = output.getWritePointer (channel);
        // The filter's memory starts from silence for each channel, so that no channel leaks into
        // the next.
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (int k = 0; k < numIn; ++k)
        {
            const auto x0 = (double) x[k];
            const auto y0 = b0 * x0 + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            // The older values must be moved first; the other way round, both delays would hold
            // the same sample.
            x2 = x1;
            x1 = x0;
            y2 = y1;
            y1 = y0;
            // Every input sample runs through the filter because its recursion needs them, but
            // only odd ones are kept. With 5 samples, k = 1 and 3 fill out[0] and out[1], and the
            // last is only filtered.
            if ((k & 1) == 1)
                out[k / 2] = (float) y0;
        }
    }
    return output;
}

// Tries each phase from 0 up to one beat and keeps the one with the smallest summed distance
// between onsets and their nearest beats. The work grows with onsets times steps, about 100 steps
// at 120 BPM.
TempoCorrection::Phase TempoCorrection::optimizePhase (const std::vector<double>& onsetTimesSec, double bpm,
                                                       double rangeStartSec, double rangeEndSec)
{
    if (onsetTimesSec.empty() || ! (bpm > 0.0))
    {
        log ("[PhaseOpt] No onsets or invalid BPM, returning 0");
        return {};
    }

    std::vector<double> onsets;
    for (auto t : onsetTimesSec)
        if (rangeEndSec < 0.0 || (t >= rangeStartSec && t <= rangeEndSec))
            onsets.push_back (t);
    if (onsets.empty())
    {
        log ("[PhaseOpt] No onsets in selection range");
        return {};
    }

    const auto beat = 60.0 / bpm;
    constexpr double phaseStepSec = 0.005;
    log ("[PhaseOpt] === PHASE OPTIMIZATION ===");
    log ("[PhaseOpt]   BPM: " + juce::String (bpm, 3) + ", Beat interval: " + juce::String (beat * 1000.0, 2) + "ms");
    log ("[PhaseOpt]   Onsets: " + juce::String ((int) onsets.size()) + ", Phase step: 5.0ms");

    auto bestPhase = 0.0;
    auto bestError = std::numeric_limits<double>::max();
    // Repeated addition, so the candidates are exactly those the search has always visited.
    for (double phase = 0.0; phase < beat; phase += phaseStepSec)
    {
        auto error = 0.0;
        for (auto t : onsets)
        {
            // Finds the nearest beat: with a beat of 0.5 s, phase 0.1 and an onset at 1.12, 2.04
            // rounds to 2, the beat lies at 1.1 and the error is 0.02 s.
            const auto k = std::round ((t - phase) / beat);
            error += std::abs (t - (k * beat + phase));
        }
        // Strictly less, so the earliest phase wins a tie.
        if (error < bestError)
        {
            bestError = error;
            bestPhase = phase;
        }
    }

    const auto averageError = bestError / (double) onsets.size();
    // An onset is at most half a beat from its nearest beat, so doubling the relative error maps
    // it to 0..1. An average of 0.05 s on a 0.5 s beat gives 0.8.
    const auto confidence = (float) juce::jmax (0.0, 1.0 - 2.0 * averageError / beat);
    log (juce::String::fromUTF8 ("[PhaseOpt] \xe2\x9c\x85 Optimal phase: ") + juce::String (bestPhase * 1000.0, 2) + "ms");
    log ("[PhaseOpt]   Total error: " + juce::String (bestError * 1000.0, 2) + "ms");
    log ("[PhaseOpt]   Avg error: " + juce::String (averageError * 1000.0, 2) + "ms");
    log ("[PhaseOpt]   Confidence: " + juce::String (confidence * 100.0f, 1) + "%");
    return { bestPhase, confidence };
}

} // namespace tx5
