/*
 * Estimates one tempo for a piece of audio by letting several detectors fill a shared BPMResult
 * and then choosing or merging their answers. The wavelet and loop stages work on a copy that may
 * be cut and decimated, while the onset stage and the tracker read the caller's samples. Wavelet
 * and onset tempos that agree closely settle the choice at once; otherwise loop estimate, octave
 * correction and rule-based selection follow in that order, because the selection reads what the
 * others left in the result. The phase is then fitted to the chosen tempo, and a confident tracker
 * may replace that tempo last.
 */
#include "analysis/tempo/HybridTempoDetection.h"

#include "analysis/tempo/DWTTempoDetector.h"
#include "analysis/tempo/IOITempoDetector.h"
#include "analysis/tempo/LteAnalysis.h"
#include "analysis/tempo/TempoCorrection.h"

#include <cmath>
#include <future>

namespace tx5
{
namespace
{
    // The bytes go through fromUTF8 because JUCE's plain char constructor expects ASCII text.
    const juce::String checkMark = juce::String::fromUTF8 ("\xe2\x9c\x93 ");

    void log (const juce::String& line)
    {
        juce::Logger::writeToLog (line);
    }

    juce::String percent (float fraction)
    {
        return juce::String (fraction * 100.0f, 1) + "%";
    }

    // Leans towards the tempo with the larger weight: 120.2 at 0.8 and 120.0 at 0.6 give 120.114.
    // The weights must not add up to zero, which both callers check first.
    float weightedMean (float bpmA, float weightA, float bpmB, float weightB)
    {
        return (weightA * bpmA + weightB * bpmB) / (weightA + weightB);
    }
} // namespace

// Only the octave changes: 210 becomes 105 and 45 becomes 90. The loops cannot undo each other,
// since a halved value stays above 100 and a doubled one below 120. Zero passes unchanged; without
// its check the second loop would never end.
float HybridTempoDetection::foldTempo (float bpm)
{
    while (bpm > 200.0f)
        bpm *= 0.5f;
    while (bpm > 0.0f && bpm < 60.0f)
        bpm *= 2.0f;
    return bpm;
}

// A false return leaves r untouched, so run can go on with the full path. After true, the loop
// estimator's fields and the onset function keep their defaults, because that stage is skipped.
bool HybridTempoDetection::tryEarlyExit (BPMResult& r)
{
    const auto difference = std::abs (r.ioiBPM - r.dwtBPM);
    // The whole condition is negated so that NaN, which fails every comparison here, also leads to
    // the full path.
    if (! (r.dwtBPM > 0.0f && r.ioiBPM > 0.0f && difference <= 0.3f && r.dwtConfidence >= 0.5f
           && r.ioiConfidence >= 0.5f && r.ioiOnsetCount >= 12))
        return false;

    r.bpm = weightedMean (r.ioiBPM, r.ioiConfidence, r.dwtBPM, r.dwtConfidence);
    r.confidence = std::max (r.ioiConfidence, r.dwtConfidence);
    r.detectorSource = "DWT+IOI (early-exit, LTE skipped)";
    // Octave correction is skipped too, so the fields that describe it are filled here.
    r.correctedBPM = r.bpm;
    r.octaveCorrected = false;

    log ("[BeatAnalysisService] *** A2 EARLY-EXIT *** DWT+IOI agree within " + juce::String (difference, 3)
         + " BPM (DWT conf " + percent (r.dwtConfidence) + ", IOI conf " + percent (r.ioiConfidence) + ")");
    log ("   Merged BPM: " + juce::String (r.bpm, 3));
    log ("[BeatAnalysisService] Hybrid BPM Detection Complete (EARLY-EXIT):");
    log ("   Final BPM: " + juce::String (r.bpm, 3) + " (confidence: " + percent (r.confidence) + ")");
    log ("   Source: " + r.detectorSource);
    return true;
}

// The tempo is folded to the same range as the wavelet tempo, which makes the two comparable. The
// onset function, its frame rate and its peaks are taken or left as one set; score and flags carry
// no position and are kept in both cases.
void HybridTempoDetection::applyLoopTempoEstimate (BPMResult& r, const LteAnalysisResult& lte, bool windowed)
{
    r.lteBPM = foldTempo (lte.bpm);
    r.lteScore = lte.score;
    r.lteDetectedAsLoop = lte.isLoop;
    r.lteTooLong = lte.tooLong;
    if (windowed)
    {
        // The onset function's frames would count from the window's start, not the audio's.
        log ("   (ODF skipped on windowed run to avoid relative-coordinate mismatch)");
    }
    else
    {
        r.odf = lte.odf;
        r.odfFrameRate = lte.odfFrameRate;
        r.odfPeaks = lte.odfPeaks;
    }

    if (r.lteDetectedAsLoop)
    {
        log ("   LTE BPM: " + juce::String (r.lteBPM, 2) + " (score: " + juce::String (r.lteScore, 3)
             + ") - LOOP DETECTED");
        log ("   LTE ODF: " + juce::String ((int) r.odf.size()) + " frames, " + juce::String ((int) r.odfPeaks.size())
             + " peaks");
    }
    else
    {
        log ("   LTE: Not classified as loop (score: " + juce::String (r.lteScore, 3) + ")");
    }
}

// The order of the rules is part of the result, since the first match wins. With IOI at 100 BPM
// (0.35), DWT at 120 (0.6) and a corrected tempo of 120, the tempos are too far apart to merge and
// IOI is too weak to stand alone, so the third rule picks 120.
void HybridTempoDetection::selectFinalTempo (BPMResult& r)
{
    log ("[BeatAnalysisService] --- Final BPM Selection ---");
    log ("   Candidates:");
    log ("     DWT: " + juce::String (r.dwtBPM, 3) + " BPM (" + percent (r.dwtConfidence) + ")");
    log ("     LTE: " + juce::String (r.lteBPM, 3) + " BPM (" + percent (r.lteScore) + ")");
    log ("     IOI: " + juce::String (r.ioiBPM, 3) + " BPM (" + percent (r.ioiConfidence) + ")");

    // Looser than the early exit: the tempos may differ by almost 1 BPM, and neither the onset
    // count nor the onset confidence has to reach a minimum.
    if (r.ioiBPM > 0.0f && r.dwtBPM > 0.0f && std::abs (r.ioiBPM - r.dwtBPM) < 1.0f && r.dwtConfidence > 0.3f)
    {
        if (r.ioiConfidence + r.dwtConfidence > 0.0f)
        {
            r.bpm = weightedMean (r.ioiBPM, r.ioiConfidence, r.dwtBPM, r.dwtConfidence);
            r.confidence = std::max (r.ioiConfidence, r.dwtConfidence);
            r.detectorSource = "DWT+IOI (merged)";
            log ("   " + checkMark + "Selected: DWT+IOI weighted average");
            log ("     DWT " + juce::String (r.dwtBPM, 3) + " (weight " + juce::String (r.dwtConfidence, 3) + "), IOI "
                 + juce::String (r.ioiBPM, 3) + " (weight " + juce::String (r.ioiConfidence, 3) + ")");
            log ("     Merged: " + juce::String (r.bpm, 3));
        }
        else
        {
            r.bpm = r.dwtBPM;
            r.confidence = r.dwtConfidence;
            r.detectorSource = "DWT";
            log ("   " + checkMark + "Selected: " + r.detectorSource);
        }
    }
    else if (r.ioiBPM > 0.0f && r.ioiConfidence > 0.4f)
    {
        // Reached when the wavelet tempo is missing, too weak, or 1 BPM or more away.
        r.bpm = r.ioiBPM;
        r.confidence = r.ioiConfidence;
        r.detectorSource = "IOI (direct transient)";
        log ("   " + checkMark + "Selected: IOI (direct transient measurement)");
    }
    else if (r.correctedBPM > 0.0f)
    {
        // The larger score is reported, whichever detector the corrected tempo came from.
        r.bpm = r.correctedBPM;
        r.confidence = std::max (r.dwtConfidence, r.lteScore);
        r.detectorSource = r.octaveCorrected ? "LTE (octave-corrected)" : "DWT+LTE";
        log ("   " + checkMark + "Selected: " + r.detectorSource);
    }
    else if (r.ioiBPM > 0.0f)
    {
        // An onset tempo turned down above for a confidence of 0.4 or less still goes before the
        // fixed default.
        r.bpm = r.ioiBPM;
        r.confidence = r.ioiConfidence;
        r.detectorSource = "IOI (fallback)";
        log ("   " + checkMark + "Selected: IOI (fallback)");
    }
    else
    {
        r.bpm = 120.0f;
        r.confidence = r.dwtConfidence;
        r.detectorSource = "Default";
        log ("   " + checkMark + "Selected: " + r.detectorSource + " (fallback)");
    }

    log ("[BeatAnalysisService] Hybrid BPM Detection Complete:");
    log ("   Final BPM: " + juce::String (r.bpm, 3) + " (confidence: " + percent (r.confidence) + ")");
    log ("   Source: " + r.detectorSource);
}

// btBPM and btConfidence are stored even when the tracker is not used; the tempo and beat lists
// are taken only from a valid result with a confidence of 0.5 or more. The result's own
// confidence, detectorSource and phase stay those of the earlier stages.
void HybridTempoDetection::applyBeatTracker (BPMResult& r, BeatTracker& tracker, const float* samples, int numSamples,
                                             double sampleRate)
{
    try
    {
        // Refers to the caller's samples; the tracker only reads them.
        auto* channel = const_cast<float*> (samples);
        const juce::AudioBuffer<float> audio (&channel, 1, numSamples);
        // No field of r is written before this call returns, so a throw from it leaves the
        // classical tempo in place.
        const auto tracked = tracker.run (audio, sampleRate);

        r.btBPM = tracked.bpm;
        r.btConfidence = tracked.confidence;
        if (tracked.valid && tracked.confidence >= 0.5)
        {
            r.bpm = (float) tracked.bpm;
            r.btUsedForFusion = true;
            r.btBeatTimesSec = tracked.beatTimesSec;
            r.btDownbeatTimesSec = tracked.downbeatTimesSec;
            // A confident result may have no downbeats, and front() of an empty list is undefined;
            // firstDownbeatSec then keeps its previous value.
            if (! tracked.downbeatTimesSec.empty())
                r.firstDownbeatSec = tracked.downbeatTimesSec.front();
        }
        log ("[BeatAnalysis] Beat This: bpm=" + juce::String (tracked.bpm, 2) + " conf=" + juce::String (tracked.confidence, 3)
             + " used=" + juce::String (r.btUsedForFusion ? 1 : 0)
             + " downbeats=" + juce::String ((int) tracked.downbeatTimesSec.size()));
    }
    catch (const std::exception& e)
    {
        r.btUsedForFusion = false;
        log ("[BeatAnalysis] Beat This threw std::exception: " + juce::String (e.what())
             + juce::String::fromUTF8 (" \xe2\x80\x94 falling back to classical consensus BPM"));
    }
    catch (...)
    {
        // Covers types not derived from std::exception, so that they do not cost the caller the
        // classical result either.
        r.btUsedForFusion = false;
        log (juce::String::fromUTF8 ("[BeatAnalysis] Beat This threw non-std exception \xe2\x80\x94 falling back to "
                                     "classical consensus BPM"));
    }
}

// Null or short audio still gives a usable result. An exception from a detector reaches the
// caller, since only the tracker stage catches.
BPMResult HybridTempoDetection::run (const float* samples, int numSamples, double sampleRate, BeatTracker* tracker)
{
    log ("[BeatAnalysisService] === STARTING HYBRID BPM DETECTION (DWT + LTE + IOI) ===");
    log ("[BeatAnalysisService] Samples: " + juce::String (numSamples) + ", SampleRate: " + juce::String (sampleRate));

    BPMResult r;
    r.btTrackerLoaded = tracker != nullptr;
    const auto duration = sampleRate > 0.0 ? numSamples / sampleRate : 0.0;
    // Below 2 s no detector runs, not even the tracker. A sample rate of zero or less gives a
    // duration of 0 and ends here too.
    if (samples == nullptr || ! (duration >= 2.0))
    {
        log ("[BeatAnalysisService] Audio too short (" + juce::String (duration, 2) + "s), defaulting to 120 BPM");
        r.bpm = 120.0f;
        r.confidence = 0.1f;
        r.detectorSource = "Default";
        return r;
    }

    // Long audio: DWT and LTE see 30 s from a quarter in; IOI and the tracker always see everything.
    auto windowStart = 0, windowLength = numSamples;
    auto windowed = false;
    if (duration > 60.0)
    {
        // For 120 s at 44100 Hz, start and length are both 1323000 samples, so the window covers
        // 30 to 60 s.
        const auto start = (int) (numSamples * 0.25);
        const auto length = std::min (numSamples - start, (int) (sampleRate * 30.0));
        if (length > (int) (2.0 * sampleRate))
        {
            windowStart = start;
            windowLength = length;
            windowed = true;
            log ("[BeatAnalysisService] A3 window: " + juce::String (windowLength / sampleRate, 2) + "s starting at "
                 + juce::String (windowStart / sampleRate, 2) + "s of " + juce::String (duration, 2) + "s");
        }
    }
    // A separate copy, because decimation may replace this buffer while the caller's samples stay
    // as they are.
    juce::AudioBuffer<float> analysis (1, windowLength);
    analysis.copyFrom (0, 0, samples + windowStart, windowLength);

    auto analysisRate = sampleRate;
    DWTTempoDetector::Config dwtConfig;
    dwtConfig.levels = 2;
    if (sampleRate > 30000.0)
    {
        const auto before = analysis.getNumSamples();
        analysis = TempoCorrection::decimate2x (analysis, sampleRate);
        // From here on analysisRate belongs to analysis and sampleRate to samples; swapping them
        // would put times and tempos off by a factor of two.
        analysisRate = sampleRate * 0.5;
        // Each level of a dyadic wavelet transform halves the rate, so one level fewer makes up
        // for the decimation: 44100 Hz with two levels and 22050 Hz with one both end at 11025 Hz.
        dwtConfig.levels = 1;
        log ("[BeatAnalysisService] A5 decimate 2x: " + juce::String (sampleRate, 0) + " Hz -> "
             + juce::String (analysisRate, 0) + " Hz, " + juce::String (before) + " -> "
             + juce::String (analysis.getNumSamples()) + " samples");
    }

    log ("[BeatAnalysisService] --- Running DWT + IOI (parallel) ---");
    // The task refers to analysis without copying it, so the buffer must not change before get()
    // returns. A future from std::async waits in its destructor, so no task outlives these locals
    // even when a get() throws.
    auto dwtTask = std::async (std::launch::async, [&analysis, analysisRate, dwtConfig]
                               { return DWTTempoDetector().detect (analysis, analysisRate, dwtConfig); });
    auto ioiTask = std::async (std::launch::async, [samples, numSamples, sampleRate]
                               { return IOITempoDetector::detect (samples, numSamples, sampleRate); });
    const auto dwt = dwtTask.get();
    const auto ioi = ioiTask.get();

    r.dwtBPM = foldTempo (dwt.bpm);
    r.dwtConfidence = dwt.confidence;
    log ("   DWT BPM: " + juce::String (r.dwtBPM, 2) + " (confidence: " + percent (r.dwtConfidence) + ")");

    // Not folded here, because the onset detector already folds its own tempo.
    r.ioiBPM = ioi.bpm;
    r.ioiConfidence = ioi.confidence;
    r.ioiOnsetCount = ioi.onsetCount;
    r.ioiOnsetTimesSec = ioi.onsetTimesSec;
    if (r.ioiBPM > 0.0f)
        log ("   IOI BPM: " + juce::String (r.ioiBPM, 3) + " (confidence: " + percent (r.ioiConfidence) + ", onsets: "
             + juce::String (r.ioiOnsetCount) + ")");
    else
        log ("   IOI: No result (not enough transients)");

    if (! tryEarlyExit (r))
    {
        log ("[BeatAnalysisService] --- Running LTE Detector ---");
        applyLoopTempoEstimate (r, runLteAnalysis (analysis, analysisRate, {}), windowed);
        // Has to run before the selection, which reads correctedBPM and octaveCorrected.
        TempoCorrection::applyOctaveCorrection (r);
        selectFinalTempo (r);
    }

    // Both paths meet here. Onset times are present only after a successful onset detection and
    // count from the start of the whole audio, so the phase does too, even when the other
    // detectors saw a window.
    if (! r.ioiOnsetTimesSec.empty() && r.bpm > 0.0f)
    {
        const auto phase = TempoCorrection::optimizePhase (r.ioiOnsetTimesSec, r.bpm, 0.0, -1.0);
        r.phaseSec = phase.phaseSec;
        r.phaseConfidence = phase.confidence;
        log ("   Optimal phase (downbeat): " + juce::String (r.phaseSec * 1000.0, 2) + "ms (confidence: "
             + percent (r.phaseConfidence) + ")");
    }
    else
    {
        log ("   Phase optimization skipped (no onset data)");
    }

    // Comes after the phase fit, so the phase belongs to the classical tempo even if the tracker
    // then replaces bpm.
    if (tracker != nullptr)
        applyBeatTracker (r, *tracker, samples, numSamples, sampleRate);
    return r;
}

} // namespace tx5
