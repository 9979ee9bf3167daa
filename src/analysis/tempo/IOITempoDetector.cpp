/*
 * Finds the tempo from the time between transients, working on the waveform alone. The samples
 * become an envelope of equal length, which the helpers sharpen and gate in place before transient
 * positions are picked from it as sample indices. A histogram of the gaps gives a dominant
 * interval, and a line fitted through the transients on its beat grid replaces the histogram tempo
 * when the fit is precise. Folding by octaves and a confidence rating come last. Each early return
 * of detect leaves bpm at 0.
 */
#include "analysis/tempo/IOITempoDetector.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace tx5
{
namespace
{
    const juce::String crossMark = juce::String::fromUTF8 ("\xe2\x9d\x8c ");
    const juce::String checkMark = juce::String::fromUTF8 ("\xe2\x9c\x85 ");
    const juce::String warningSign = juce::String::fromUTF8 ("\xe2\x9a\xa0\xef\xb8\x8f ");

    void detail (const juce::String& line)
    {
        juce::Logger::writeToLog ("   " + line);
    }

    // One-pole low-pass of the rectified signal at 100 Hz.
    void computeEnvelope (const float* x, int n, double sr, std::vector<float>& env)
    {
        // alpha is the share of the distance to the input that one sample closes, about 0.014 at
        // 44100 Hz. env must already hold n values.
        const auto dt = 1.0 / sr;
        const auto rc = 1.0 / (2.0 * juce::MathConstants<double>::pi * 100.0);
        const auto alpha = dt / (dt + rc);
        auto y = 0.0;
        for (int i = 0; i < n; ++i)
        {
            y = y + ((double) std::abs (x[i]) - y) * alpha;
            env[(size_t) i] = (float) y;
        }
    }

    // Smooth, keep the rising edges, then follow them with a fast attack and slower release.
    void sharpenTransients (std::vector<float>& env, double sr)
    {
        const auto n = env.size();
        if (n < 2)
            return;

        // The means go to a second buffer because each one reads its unsmoothed neighbours. The
        // end points lack a neighbour and are copied.
        std::vector<float> smoothed (n);
        smoothed[0] = env[0];
        smoothed[n - 1] = env[n - 1];
        for (size_t i = 1; i + 1 < n; ++i)
            smoothed[i] = (env[i - 1] + env[i] + env[i + 1]) * 0.33333334f;

        // Only increases survive, so a steady or fading level becomes 0. The first sample has no
        // predecessor and is cleared below.
        for (size_t i = 1; i < n; ++i)
            env[i] = std::max (smoothed[i] - smoothed[i - 1], 0.0f);
        env[0] = 0.0f;

        // Dividing by the rate keeps the time constants the same at any rate: about 5 ms (1/200 s)
        // for rises and 20 ms (1/50 s) for falls.
        const auto attack = 200.0 / sr;
        const auto release = 50.0 / sr;
        auto g = 0.0;
        for (auto& v : env)
        {
            const auto coefficient = g < (double) v ? attack : release;
            g = g + coefficient * ((double) v - g);
            v = (float) g;
        }
    }

    // Reduces the envelope to 0 and 1 relative to its own peak, so the recording level does not
    // matter: with a peak of 0.8, values above 0.2 become 1. An almost silent envelope is left as
    // it is instead of being raised to ones.
    void applyHardGate (std::vector<float>& env)
    {
        auto peak = 0.0f;
        for (auto v : env)
            peak = std::max (peak, std::abs (v));
        if (! (peak >= 1e-10f))
            return;

        const auto threshold = peak * 0.25f;
        for (auto& v : env)
            v = v > threshold ? 1.0f : 0.0f;
    }

    // On the gated envelope a transient is the first sample of a run of ones: it must exceed the
    // sample before it but only match the one after, so a plateau counts once, at its start.
    std::vector<int> pickTransients (const std::vector<float>& env, double sr)
    {
        const auto n = (int) env.size();
        auto sum = 0.0, sumOfSquares = 0.0;
        for (auto v : env)
        {
            sum += v;
            sumOfSquares += (double) v * v;
        }
        const auto mean = n > 0 ? sum / n : 0.0;
        const auto meanOfSquares = n > 0 ? sumOfSquares / n : 0.0;
        // Rounding can push the variance slightly below 0, which would make the root NaN.
        const auto sigma = std::sqrt (std::max (meanOfSquares - mean * mean, 0.0));
        // With a share p of ones in the gated envelope this is p + 1.5 * sqrt (p * (1 - p)), or
        // 0.55 for p = 0.1. Ones exceed it only while p is below 4/13, about 31 %.
        const auto threshold = mean + 1.5 * sigma;

        // 7200 samples at 48000 Hz. The distance counts from the last accepted transient, so the
        // earliest of a cluster wins.
        const auto spacing = (int) (150.0 * 0.001 * sr);
        std::vector<int> transients;
        // Starts one spacing before the buffer, so that a transient right at the beginning is not
        // held back.
        auto last = -spacing;
        // The first and last samples are left out because the test reads both neighbours.
        for (int i = 1; i <= n - 2; ++i)
        {
            const auto v = env[(size_t) i];
            if ((double) v > threshold && v > env[(size_t) i - 1] && v >= env[(size_t) i + 1] && i - last >= spacing)
            {
                transients.push_back (i);
                last = i;
            }
        }
        return transients;
    }

    // Beat interval: a dominant interval below 250 ms is taken as a sixteenth when four steps of it keep
    // matching the spans between transients.
    double findBeatInterval (double dominantMs, const std::vector<int>& transients, double sr)
    {
        if (dominantMs >= 250.0)
            return dominantMs;

        const auto n = (int) transients.size();
        int matches = 0;
        // Compares each transient with the fourth one before it: for a dominant interval of 160 ms
        // the span should be 640 ms, give or take 30.
        for (int j = 4; j < n; ++j)
        {
            const auto spanMs = (transients[(size_t) j] - transients[(size_t) j - 4]) / sr * 1000.0;
            if (std::abs (spanMs - 4.0 * dominantMs) < 30.0)
                ++matches;
        }
        // Integer division: 32 transients need at least five matching spans.
        if (matches > n / 8)
        {
            detail ("Step 7: Using 4x interval for quarter notes: " + juce::String (4.0 * dominantMs, 2) + "ms");
            return 4.0 * dominantMs;
        }
        return dominantMs;
    }

    // Fits the transients that sit on the beat grid; returns the tempo of a precise fit, else 0.
    double regressionTempo (const std::vector<int>& transients, double beatMs, double sr)
    {
        // The first transient is beat 0, and all others are numbered from it.
        const auto t0 = transients.front() / sr * 1000.0;
        std::vector<std::pair<int, double>> grid;
        for (auto index : transients)
        {
            const auto t = index / sr * 1000.0;
            const auto k = (int) std::round ((t - t0) / beatMs);
            // With t0 at 100 ms and beats of 500 ms, a transient at 1112 ms is beat 2, due at
            // 1100, and stays. One at 850 ms is 250 ms away from its nearest beat and drops out.
            if (std::abs (t - (k * beatMs + t0)) < 20.0)
                grid.emplace_back (k, t);
        }
        detail ("Step 7: " + juce::String ((int) grid.size()) + " peaks assigned to beat grid for regression");
        // A return of 0, here or further down, tells detect to keep the histogram tempo.
        if (grid.size() < 10)
            return 0.0;

        const auto count = (double) grid.size();
        auto sumK = 0.0, sumT = 0.0, sumKT = 0.0, sumKK = 0.0;
        for (const auto& [k, t] : grid)
        {
            sumK += k;
            sumT += t;
            sumKT += k * t;
            sumKK += (double) k * k;
        }
        // Zero when all points share one beat number, which leaves the slope undefined.
        const auto denominator = count * sumKK - sumK * sumK;
        if (denominator == 0.0)
            return 0.0;
        // Milliseconds per beat from all grid points together, so the timing error of a single
        // transient weighs little over a long span.
        const auto slope = (count * sumKT - sumT * sumK) / denominator;
        const auto intercept = (sumT - slope * sumK) / count;

        const auto meanT = sumT / count;
        auto residualSquares = 0.0, totalSquares = 0.0;
        for (const auto& [k, t] : grid)
        {
            const auto residual = t - (slope * k + intercept);
            residualSquares += residual * residual;
            totalSquares += (t - meanT) * (t - meanT);
        }
        const auto rSquared = totalSquares > 0.0 ? 1.0 - residualSquares / totalSquares : 0.0;
        // Negated so that a NaN is turned down as well. Points without any spread in time got 0
        // above and fail too.
        if (! (rSquared > 0.999))
        {
            detail (warningSign + juce::String::fromUTF8 ("Regression R\xc2\xb2 too low: ") + juce::String (rSquared, 4)
                    + ", using histogram average");
            return 0.0;
        }

        detail (checkMark + "LINEAR REGRESSION:");
        detail ("  Slope: " + juce::String (slope, 4) + " ms/beat");
        detail ("  Beat interval: " + juce::String (slope, 4) + " ms");
        detail ("  Intercept: " + juce::String (intercept, 2) + " ms");
        detail (juce::String::fromUTF8 ("  R\xc2\xb2: ") + juce::String (rSquared, 6));
        detail ("  PRECISE BPM: " + juce::String (60000.0 / slope, 4));
        // A slope of 500.2 ms gives 119.952 BPM, finer than the 5 ms bins could tell.
        return 60000.0 / slope;
    }

    // Serves the log only. The map runs from short to long intervals and the sort is stable, so
    // bins with equal counts stay in that order.
    void logTopBins (const std::map<int, int>& histogram)
    {
        std::vector<std::pair<int, int>> bins (histogram.begin(), histogram.end());
        std::stable_sort (bins.begin(), bins.end(), [] (const auto& a, const auto& b) { return a.second > b.second; });
        detail ("Interval histogram (top 5):");
        for (size_t i = 0; i < std::min<size_t> (5, bins.size()); ++i)
        {
            const auto [key, hits] = bins[i];
            const auto bpm = key > 0 ? 60000.0 / key : 0.0;
            detail ("     " + juce::String (key) + "ms: " + juce::String (hits) + " hits (" + juce::String (bpm, 2) + " BPM)");
        }
    }
} // namespace

IOIResult IOITempoDetector::detect (const float* samples, int n, double sr)
{
    juce::Logger::writeToLog ("[IOI] === DIRECT INTER-ONSET INTERVAL DETECTION ===");
    detail ("Samples: " + juce::String (n) + ", Duration: " + juce::String (sr > 0.0 ? n / sr : 0.0, 2) + "s");

    IOIResult result;
    // The negated rate test also refuses NaN, before the helpers divide by the rate.
    if (samples == nullptr || ! (sr > 0.0) || (double) n < 2.0 * sr)
    {
        detail (crossMark + "Audio too short for IOI detection");
        return result;
    }

    std::vector<float> env ((size_t) n);
    computeEnvelope (samples, n, sr, env);
    detail ("Step 1: Low-pass filtered at 100 Hz");
    // The order counts: sharpening needs the graded envelope, and the gate leaves only 0 and 1.
    sharpenTransients (env, sr);
    detail ("Step 2: Applied transient sharpening");
    applyHardGate (env);
    detail ("Step 3: Applied hard gate (25% threshold)");

    const auto transients = pickTransients (env, sr);
    const auto numTransients = (int) transients.size();
    detail ("Step 4: Detected " + juce::String (numTransients) + " transients");
    if (numTransients < 8)
    {
        detail (crossMark + "Not enough transients for reliable IOI");
        return result;
    }
    // Set before the interval checks, so a result without a tempo can still carry a count; the
    // onset times are stored only on success.
    result.onsetCount = numTransients;

    std::vector<double> intervals;
    for (size_t i = 1; i < transients.size(); ++i)
    {
        const auto ms = (transients[i] - transients[i - 1]) / sr * 1000.0;
        // The lower limit matches the minimum spacing in pickTransients; the upper one drops long
        // pauses, which would mean less than 40 BPM.
        if (ms >= 150.0 && ms <= 1500.0)
            intervals.push_back (ms);
    }
    detail ("Step 5: " + juce::String ((int) intervals.size()) + " valid intervals (150-1500ms range)");
    if (intervals.size() < 4)
    {
        detail (crossMark + "Not enough valid intervals");
        return result;
    }

    // 5 ms bins; ties go to the shorter interval because only a larger count replaces the choice.
    std::map<int, int> histogram;
    // The key is the lower edge of the bin: 503 ms gives 100.6, cut to 100, and so key 500.
    for (auto ms : intervals)
        ++histogram[5 * (int) (0.2 * ms)];
    auto dominantBin = histogram.begin()->first;
    auto dominantHits = 0;
    for (const auto& [key, hits] : histogram)
        if (hits > dominantHits)
        {
            dominantBin = key;
            dominantHits = hits;
        }

    // Averaging around the bin recovers precision lost by binning. Intervals of 498, 501, 503 and
    // 1000 ms have their dominant bin at 500; the first three match and average 500.67 ms, or
    // 119.84 BPM.
    auto matchedSum = 0.0;
    int matched = 0;
    for (auto ms : intervals)
        if (std::abs (ms - dominantBin) <= 15.0)
        {
            matchedSum += ms;
            ++matched;
        }
    // Guards the division below, although the members of the dominant bin lie within 5 ms of its
    // key.
    if (matched == 0)
    {
        detail (crossMark + "No intervals matched dominant bin");
        return result;
    }
    const auto dominantMs = matchedSum / matched;
    result.dominantIntervalMs = dominantMs;

    const auto beatMs = findBeatInterval (dominantMs, transients, sr);
    // The fallback tempo comes from the dominant interval, not from beatMs, and relies on the
    // folding below: 200 ms gives 300 BPM, folded to 150.
    auto tempo = 60000.0 / dominantMs;
    const auto precise = regressionTempo (transients, beatMs, sr);
    if (precise > 0.0)
        tempo = precise;

    auto folded = (float) tempo;
    int halvings = 0, doublings = 0;
    // A tempo of 375 is halved to 187.5 and then 93.75. Halving from above 180 ends above 90, so
    // the second loop never reverses the first.
    while (folded > 180.0f && halvings < 3)
    {
        folded *= 0.5f;
        ++halvings;
    }
    while (folded < 60.0f && doublings < 3)
    {
        folded *= 2.0f;
        ++doublings;
    }
    result.bpm = folded;
    if (halvings + doublings > 0)
    {
        auto line = "IOI octave correction: " + juce::String (tempo, 2) + " -> " + juce::String (folded, 2) + " BPM";
        if (halvings > 0)
            line << " (halved " << halvings << "x)";
        if (doublings > 0)
            line << " (doubled " << doublings << "x)";
        detail (line);
    }
    // The share of valid intervals near the dominant one, cut by a tenth when the octave was
    // changed: 30 of 40 gives 0.75, or 0.675 after folding.
    result.confidence = (float) matched / (float) intervals.size() * (halvings + doublings > 0 ? 0.9f : 1.0f);

    logTopBins (histogram);
    juce::Logger::writeToLog ("[IOI] " + checkMark + "Dominant interval: " + juce::String (dominantMs, 2) + "ms");
    detail ("BPM: " + juce::String (result.bpm, 3) + " (confidence: " + juce::String (result.confidence * 100.0f, 1) + "%)");

    // All picked transients are stored, including those off the beat grid, in seconds from the
    // first sample passed in.
    result.onsetTimesSec.reserve (transients.size());
    for (auto index : transients)
        result.onsetTimesSec.push_back (index / sr);
    detail ("Stored " + juce::String (numTransients) + " onset times for phase alignment");
    return result;
}

} // namespace tx5
