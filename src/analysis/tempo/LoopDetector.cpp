/*
 * Finds where a loop of known tempo can be cut. detectLoops() checks its input, measures how well
 * the audio repeats at whole-bar lags, locates the first downbeat from the 16-part energy pattern
 * of the bars, and steps from there to the end in loops of targetBars_ bars. Onset detection runs
 * on its own for the list of hits and also inside the downbeat search, to snap the result. The lag
 * analysis feeds lastAnalysis_, the reported barsPerLoop and the log, but does not change the
 * spacing of the boundaries.
 */
#include "analysis/tempo/LoopDetector.h"

#include <algorithm>
#include <cmath>

namespace tx5
{
namespace
{
    void log (const juce::String& line)
    {
        juce::Logger::writeToLog ("[LoopDetector] " + line);
    }

    juce::String millis (juce::int64 samples, double sampleRate)
    {
        return juce::String ((double) samples / sampleRate * 1000.0, 1) + "ms";
    }

    double rootMeanSquare (const float* x, juce::int64 count)
    {
        if (count <= 0)
            return 0.0;
        auto sum = 0.0;
        for (juce::int64 i = 0; i < count; ++i)
            sum += (double) x[i] * x[i];
        return std::sqrt (sum / (double) count);
    }

    // Correlates two 16-segment bar patterns, from -1 to 1 regardless of level. A pattern with no
    // variation makes the root 0 and returns 0 instead of dividing by it.
    double pearson16 (const double* x, const double* y)
    {
        auto sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
        for (int i = 0; i < 16; ++i)
        {
            sx += x[i];
            sy += y[i];
            sxx += x[i] * x[i];
            syy += y[i] * y[i];
            sxy += x[i] * y[i];
        }
        const auto root = std::sqrt ((16.0 * sxx - sx * sx) * (16.0 * syy - sy * sy));
        return root > 1e-10 ? (16.0 * sxy - sx * sy) / root : 0.0;
    }
} // namespace

// Compares the first samples with those lag later and divides by the energy of both, so gain
// hardly matters. The range is cut to the overlap: n = 100, lag = 80 and m = 50 compare 20
// samples. The lag must not be negative, and near-silent stretches return 0.
float LoopDetector::normalisedCorrelation (const float* x, juce::int64 n, juce::int64 lag, juce::int64 m)
{
    if (lag >= n || m <= 0)
        return 0.0f;
    const auto k = std::min (n - lag, m);
    auto s = 0.0, e1 = 0.0, e2 = 0.0;
    for (juce::int64 i = 0; i < k; ++i)
    {
        const auto a = (double) x[i], b = (double) x[i + lag];
        s += a * b;
        e1 += a * a;
        e2 += b * b;
    }
    const auto root = std::sqrt (e1 * e2);
    return root < 1e-10 ? 0.0f : (float) (s / root);
}

std::pair<int, float> LoopDetector::pickLoopLength (const std::vector<std::pair<int, float>>& barCorrelations)
{
    auto bestScore = -1.0f;
    std::pair<int, float> best { 0, 0.0f };
    for (const auto& [bars, correlation] : barCorrelations)
    {
        // The factor only ranks the candidates; the unweighted correlation is returned. With 0.82
        // for 8 bars and 0.75 for 4, the scores are 0.82 and 0.825, so 4 bars win with 0.75. The
        // strict comparison keeps the earlier entry on ties.
        const auto score = correlation * (bars == 4 ? 1.1f : bars == 2 ? 1.05f : 1.0f);
        if (score > bestScore)
        {
            bestScore = score;
            best = { bars, correlation };
        }
    }
    return best;
}

void LoopDetector::analyseMusicalLags (const float* samples, juce::int64 n, double sampleRate, double bpm)
{
    const auto barSeconds = beatsPerBar_ * 60.0 / bpm;
    const auto compareLength = std::min ((juce::int64) (sampleRate * 30.0), n / 2);

    log ("Checking autocorrelation at musical lags:");
    std::vector<std::pair<int, float>> tried;
    for (auto bars : { 1, 2, 4, 8 })
    {
        const auto lag = (juce::int64) (bars * barSeconds * sampleRate);
        // Such a lag leaves no overlap. At 120 BPM with four beats a bar lasts 2 s, so a 5 s clip
        // tries 1 and 2 bars only.
        if (lag >= n)
            continue;
        const auto c = normalisedCorrelation (samples, n, lag, compareLength);
        log ("  " + juce::String (bars) + " bar(s) = " + juce::String (bars * barSeconds, 3) + "s: correlation = "
             + juce::String (c, 4));
        tried.emplace_back (bars, c);
    }

    auto [bars, correlation] = pickLoopLength (tried);
    if (bars == 0)
        bars = targetBars_;
    if (correlation < 0.1f)
    {
        log ("Low correlation, using default " + juce::String (targetBars_) + "-bar loops");
        bars = targetBars_;
    }
    lastAnalysis_.bars = bars;
    lastAnalysis_.correlation = correlation;
    lastAnalysis_.loopSeconds = bars * barSeconds;
    lastAnalysis_.loopSamples = (int) (bars * barSeconds * sampleRate);
}

std::vector<float> LoopDetector::onsetEnvelope (const float* samples, juce::int64 n, double sampleRate)
{
    const auto frame = (juce::int64) (sampleRate * 0.02);
    const auto hop = (juce::int64) (sampleRate * 0.01);
    // Below 100 Hz the hop truncates to 0 and the loop below would not advance.
    if (frame < 1 || hop < 1 || n < frame)
        return {};

    std::vector<float> envelope;
    auto previous = 0.0;
    for (juce::int64 start = 0; start + frame <= n; start += hop)
    {
        const auto rms = rootMeanSquare (samples + start, frame);
        // The first frame has no predecessor, so it enters as 0 instead of counting its whole
        // level as a rise.
        envelope.push_back (envelope.empty() ? 0.0f : (float) std::max (0.0, rms - previous));
        previous = rms;
    }
    return envelope;
}

// Picks local peaks of the envelope that lie more than 1.5 standard deviations above its mean, as
// ascending sample positions at least 50 ms apart; only the prepended start may be closer to its
// neighbour. Audio shorter than one 20 ms frame gives an empty list, without the start.
std::vector<juce::int64> LoopDetector::detectOnsets (const float* samples, juce::int64 n, double sampleRate)
{
    const auto env = onsetEnvelope (samples, n, sampleRate);
    if (env.empty())
        return {};

    auto sum = 0.0, sumOfSquares = 0.0;
    for (auto v : env)
    {
        sum += v;
        sumOfSquares += (double) v * v;
    }
    const auto mean = sum / (double) env.size();
    // Rounding can push the variance of a flat envelope slightly below 0, which would make the
    // root not a number.
    const auto sigma = std::sqrt (std::max (0.0, sumOfSquares / (double) env.size() - mean * mean));
    const auto threshold = mean + 1.5 * sigma;

    const auto hop = (juce::int64) (sampleRate * 0.01);
    const auto gap = (juce::int64) (sampleRate * 0.05);
    std::vector<juce::int64> onsets;
    for (size_t i = 1; i + 1 < env.size(); ++i)
    {
        // Strict on the left but not on the right, so a flat top is reported once, at its first
        // frame.
        if ((double) env[i] > threshold && env[i] > env[i - 1] && env[i] >= env[i + 1])
        {
            const auto position = (juce::int64) i * hop;
            // The gap is measured from the last accepted onset, so of two close peaks the earlier
            // stays even if the later is higher.
            if (onsets.empty() || position - onsets.back() >= gap)
                onsets.push_back (position);
        }
    }
    // The audio's start always counts as a hit, unless one lies within the first hop.
    if (onsets.empty() || onsets.front() > hop)
        onsets.insert (onsets.begin(), 0);
    return onsets;
}

// Tries each of the 16 segments as the bar line and scores it by how alike the bars become when
// counted from there, plus half the low-passed level of that first segment. The audio must hold
// two whole bars, otherwise the result is 0.
juce::int64 LoopDetector::findDownbeat (const float* samples, juce::int64 n, double sampleRate, double bpm) const
{
    log ("=== PHASE CORRELATION DOWNBEAT DETECTION ===");
    log ("BPM: " + juce::String (bpm, 1) + ", SampleRate: " + juce::String (sampleRate));
    if (n <= 0 || sampleRate <= 0.0 || bpm <= 0.0)
    {
        log ("Invalid parameters, returning 0");
        return 0;
    }

    const auto barSeconds = beatsPerBar_ * 60.0 / bpm;
    const auto barLength = (juce::int64) (barSeconds * sampleRate);
    log ("Bar: " + juce::String (barSeconds, 3) + "s (" + juce::String (barLength) + " samples)");
    const auto completeBars = barLength > 0 ? n / barLength : 0;
    // Both lengths truncate: at 120 BPM, four beats and 44100 Hz a bar is 88200 samples and a
    // segment 5512, so 16 segments cover 88192.
    const auto segLength = barLength / 16;
    if (completeBars < 2 || segLength < 1)
    {
        log ("Less than 2 bars, using position 0");
        return 0;
    }
    log ("Audio contains " + juce::String (completeBars) + " complete bars");

    // 16 segments per bar: plain RMS, and RMS after a 200 Hz one-pole low-pass restarted per segment.
    const auto segCount = n / segLength;
    std::vector<double> raw ((size_t) segCount), low ((size_t) segCount);
    const auto u = (float) std::exp (-1256.636 / sampleRate);
    for (juce::int64 s = 0; s < segCount; ++s)
    {
        const auto start = s * segLength;
        const auto end = std::min (n, (s + 1) * segLength);
        raw[(size_t) s] = rootMeanSquare (samples + start, end - start);
        auto y = 0.0f;
        auto sum = 0.0;
        for (auto i = start; i < end; ++i)
        {
            y = u * y + (1.0f - u) * samples[i];
            sum += (double) y * y;
        }
        low[(size_t) s] = end > start ? std::sqrt (sum / (double) (end - start)) : 0.0;
    }
    log ("Computed energy envelope (" + juce::String (segCount) + " segments)");

    auto bestScore = -1.0;
    auto bestPhase = 0;
    for (int phase = 0; phase < 16; ++phase)
    {
        // Later phases leave fewer whole bars: with 40 segments, phase 8 still has 2, while phase
        // 9 has 1 and is skipped. Phase 0 always qualifies, because two complete bars give at
        // least 32 segments.
        const auto wholeBars = (segCount - phase) / 16;
        if (wholeBars < 2)
            continue;
        const auto numBars = (int) std::min<juce::int64> (wholeBars, 8);

        double mean[16] = {};
        for (int j = 0; j < numBars; ++j)
            for (int i = 0; i < 16; ++i)
                mean[i] += raw[(size_t) (phase + 16 * j + i)] / numBars;

        std::vector<double> correlations;
        for (int j = 0; j < numBars; ++j)
            correlations.push_back (pearson16 (raw.data() + phase + 16 * j, mean));

        // The least similar bar (a fill, an intro) is left out.
        const auto lowest = std::min_element (correlations.begin(), correlations.end());
        // One bar is always dropped, the first when none is below 1, so the divisor numBars - 1
        // matches the terms summed. Correlations of 0.9, 0.95 and 0.3 average to 0.925; with two
        // bars the score rests on one of them.
        const auto leftOut = *lowest < 1.0 ? (size_t) (lowest - correlations.begin()) : 0;
        auto sum = 0.0;
        for (size_t j = 0; j < correlations.size(); ++j)
            if (j != leftOut)
                sum += correlations[j];
        const auto score = sum / (numBars - 1) + 0.5 * low[(size_t) phase];
        if (score > bestScore)
        {
            bestScore = score;
            bestPhase = phase;
        }
    }

    auto downbeat = bestPhase * segLength;
    log ("Best phase: segment " + juce::String (bestPhase) + " (correlation score: " + juce::String (bestScore, 3) + ")");
    log ("First downbeat at sample " + juce::String (downbeat) + " (" + millis (downbeat, sampleRate) + ")");

    const auto tolerance = segLength / 2;
    auto snapped = downbeat;
    // Starting at the tolerance means only an onset nearer than half a segment can move the
    // downbeat, about 62 ms at 120 BPM with four beats; the move can go either way.
    auto closest = tolerance;
    for (auto onset : detectOnsets (samples, n, sampleRate))
    {
        const auto distance = std::abs (onset - downbeat);
        if (distance < closest)
        {
            closest = distance;
            snapped = onset;
        }
    }
    if (snapped != downbeat)
    {
        log ("Snapped to nearest onset: " + juce::String (snapped) + " (was " + juce::String (downbeat) + ")");
        downbeat = snapped;
    }
    log ("Final downbeat: " + juce::String (downbeat) + " samples (" + millis (downbeat, sampleRate) + ")");
    return downbeat;
}

LoopDetector::Result LoopDetector::detectLoops (const float* samples, juce::int64 n, double sampleRate, double bpm)
{
    Result result;
    result.bpm = bpm;
    log ("=== AUTOCORRELATION LOOP DETECTION ===");
    log ("BPM: " + juce::String (bpm, 1));
    log ("Target: " + juce::String (targetBars_) + "-bar loops");
    // The negated comparisons also reject a rate or tempo that is not a number. Returning here
    // leaves lastAnalysis_ as it was before the call.
    if (samples == nullptr || n <= 0 || ! (sampleRate > 0.0) || ! (bpm > 0.0))
    {
        log ("Invalid parameters, no loops");
        return result;
    }
    log ("Audio: " + juce::String ((double) n / sampleRate, 2) + "s at " + juce::String (sampleRate) + " Hz");

    analyseMusicalLags (samples, n, sampleRate, bpm);
    result.barsPerLoop = lastAnalysis_.bars;
    log ("Best loop: " + juce::String (lastAnalysis_.bars) + " bars (" + juce::String (lastAnalysis_.loopSeconds, 2)
         + "s), correlation: " + juce::String (lastAnalysis_.correlation, 3));

    const auto beat = 60.0 / bpm;
    const auto bar = beatsPerBar_ * beat;
    const auto loop = targetBars_ * bar;
    const auto loopLength = (juce::int64) (loop * sampleRate);
    log ("Generating " + juce::String (targetBars_) + "-bar loop boundaries:");
    log ("  Beat: " + juce::String (beat, 4) + "s");
    log ("  Bar: " + juce::String (bar, 4) + "s");
    log ("  Loop: " + juce::String (loop, 4) + "s (" + juce::String (loopLength) + " samples)");

    const auto downbeat = findDownbeat (samples, n, sampleRate, bpm);
    log ("First downbeat at: " + juce::String (downbeat) + " samples (" + millis (downbeat, sampleRate) + ")");
    // A length of 0 would repeat one position forever. The last start may have less than a full
    // loop after it: 8 s loops in a 20 s clip with the downbeat at 0 start at 0, 8 and 16 s.
    if (loopLength >= 1)
        for (auto position = downbeat; position < n; position += loopLength)
            result.loopStarts.push_back (position);
    if (downbeat > loopLength / 4)
        log ("Audio starts " + millis (downbeat, sampleRate) + " before beat 1 - this portion will be trimmed");

    log ("Found " + juce::String ((int) result.loopStarts.size()) + " loop boundaries");
    log ("Detecting individual sample onsets...");
    // Positions count from the start of the audio, not from the downbeat, so hits before the first
    // loop start are included.
    result.onsets = detectOnsets (samples, n, sampleRate);
    log ("Found " + juce::String ((int) result.onsets.size()) + " sample onsets");
    log ("=== ANALYSIS COMPLETE ===");
    log ("LOOPS: " + juce::String ((int) result.loopStarts.size()) + " x " + juce::String (targetBars_) + "-bar sections");
    log ("SAMPLES: " + juce::String ((int) result.onsets.size()) + " individual hits");
    return result;
}

} // namespace tx5
