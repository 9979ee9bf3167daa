/*
 * Turns an onset function, a rough tempo and the raw audio into a final tempo and grid start,
 * written into the AutoLoopResult. refine runs the steps in a fixed order, each feeding the next:
 * the beat period from autocorrelation, its reconciliation with the rough tempo, the grid phase,
 * the beat with the most bass, and the onset peaks near the expected downbeats. A straight line
 * through those downbeats may then replace the tempo. The phase serves to place the downbeat
 * search, while the grid offset that remains at the end is the first transient of the raw audio.
 * Onset data is indexed in frames, with fps converting to seconds.
 */
#include "analysis/tempo/GridRefinement.h"

#include "analysis/tempo/AutoLoopLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tx5
{
namespace
{
    using namespace autoLoopLog;

    constexpr double transientSearchSec = 0.5;
    constexpr double latencyCompensationSec = 0.01; // the onset function's frames lag the attack
    // Must stay the inverse of the 0.005 step in gridPhaseSec: 200 * 0.005 covers exactly one bar.
    constexpr int phaseSteps = 200;
    constexpr int downbeatsForRegression = 20;

    /** Mean product of the onset function with itself `lag` frames later. */
    double lagProduct (const std::vector<float>& odf, int lag)
    {
        const auto n = (int) odf.size();
        // Rejects lags that leave no overlapping frames, which also keeps the division below away
        // from zero.
        if (lag < 0 || n - lag <= 0)
            return 0.0;
        double sum = 0.0;
        for (int i = 0; i < n - lag; ++i)
            sum += odf[(size_t) i] * odf[(size_t) (i + lag)];
        // Dividing by the overlap rather than by n keeps long lags comparable with short ones, as
        // they sum fewer products.
        return sum / (n - lag);
    }

    /** Diagnostic only: where the strongest peak sits in the first half of each bar of the longest anchor. */
    void logAnchorPeakOffsets (const std::vector<float>& odf, double fps, const AutoLoopResult& result)
    {
        log ("[ODF-AutoLoop] Step 6.4: Anchor-Based Phase Detection...");
        if (result.anchors.empty())
            return;
        // The strict comparison below keeps the earliest region when several are equally long.
        const auto* longest = &result.anchors.front();
        for (const auto& region : result.anchors)
            if (region.numBars > longest->numBars)
                longest = &region;
        log ("   Using anchor: bars " + juce::String (longest->startBar) + "-" + juce::String (longest->endBar) + " ("
             + juce::String (longest->numBars) + " bars)");

        const auto n = (int) odf.size();
        const int barLag = result.barLagFrames;
        float sum = 0.0f;
        for (auto v : odf)
            sum += v;
        // A peak must exceed one and a half times the mean, so bars without a clear onset
        // contribute no offset.
        const float peakFloor = 1.5f * (sum / (float) n);

        std::vector<int> offsets;
        for (int b = longest->startBar; b <= longest->endBar && b < result.totalBars; ++b)
        {
            const int start = b * barLag;
            // A bar that begins past the end of the onset function gives an empty range and is
            // passed over.
            const int end = std::min (n, start + barLag / 2);
            int peak = -1;
            float best = -std::numeric_limits<float>::infinity();
            for (int i = start; i < end; ++i)
            {
                const float v = odf[(size_t) i];
                // Strict on the left and lenient on the right, so a flat-topped peak counts once,
                // at its first frame. A missing neighbour at either end of the data does not
                // disqualify a frame.
                const bool rising = i == 0 || v > odf[(size_t) i - 1];
                const bool notFalling = i == n - 1 || v >= odf[(size_t) i + 1];
                if (v > peakFloor && rising && notFalling && v > best)
                {
                    best = v;
                    peak = i;
                }
            }
            if (peak >= 0)
                offsets.push_back (peak - start);
        }
        if (offsets.empty())
            return;
        std::sort (offsets.begin(), offsets.end());
        // For an even count this is the upper of the two middle values: offsets 2, 4, 6 and 9 give
        // 6.
        const int median = offsets[offsets.size() / 2];
        double mean = 0.0;
        for (auto o : offsets)
            mean += o;
        mean /= (double) offsets.size();
        log ("   Peak offsets analyzed: " + juce::String ((int) offsets.size()) + " bars");
        log ("   Median peak offset: " + juce::String (median) + " frames");
        log ("   Mean peak offset: " + num (mean, 1) + " frames");
        log ("   Phase correction from anchors: " + num (median / fps * 1000.0, 1) + " ms");
    }

    /** The largest |sample| of the window starting at p. */
    float windowPeak (const float* samples, int p, int width)
    {
        float peak = 0.0f;
        for (int i = p; i < p + width; ++i)
            peak = std::max (peak, std::abs (samples[i]));
        return peak;
    }
} // namespace

// Slides a 2 ms window in half-window steps over the first 500 ms, once to find the loudest peak
// and once to find the first window above 5% of it. The time returned is the start of that window,
// slightly before the sound. At 44100 Hz the width is 88 and the hop 44, so a lone click at sample
// 1000 is reported at 924. Silence gives a threshold of 0, which no window exceeds, hence no
// value.
std::optional<double> GridRefinement::firstTransientSec (Audio audio)
{
    const int width = (int) (audio.sampleRate * 0.002);
    const int hop = width / 2;
    const int end = std::min (audio.numSamples, (int) (audio.sampleRate * transientSearchSec));
    // A hop of 0 would keep the loops below from advancing; the null and length tests come before
    // any sample is read.
    if (audio.samples == nullptr || audio.numSamples <= 0 || hop < 1)
        return std::nullopt;

    float envelopeMax = 0.0f;
    for (int p = 0; p < end - width; p += hop)
        envelopeMax = std::max (envelopeMax, windowPeak (audio.samples, p, width));
    const float threshold = 0.05f * envelopeMax;
    log ("   Search range: 0-500ms");
    log ("   Local envelope max: " + num (envelopeMax, 4));
    log ("   Transient threshold (5%): " + num (threshold, 4));

    for (int p = 0; p < end - width; p += hop)
        if (windowPeak (audio.samples, p, width) > threshold)
        {
            const double f = p / audio.sampleRate;
            log ("   First transient at sample " + juce::String (p) + " = " + ms (f, 2) + " ms");
            return f;
        }
    return std::nullopt;
}

// Picks the lag with the largest mean self-product. At 100 fps the lags run from 33 to 100, and a
// best lag of 50 means 120 BPM. Ties go to the shorter lag, and when no product is positive the
// shortest lag stands, so the tempo is still above zero.
GridRefinement::BeatTempo GridRefinement::findBeatTempo (const std::vector<float>& odf, double fps)
{
    // Beat periods of 180 down to 60 BPM.
    const int lo = std::max ((int) (fps * 0.33333333333333337), 1);
    const int hi = (int) fps;
    log ("   Searching tempo range: 60 - 180 BPM");
    log ("   Lag range: " + juce::String (lo) + " - " + juce::String (hi) + " samples");

    BeatTempo beat;
    beat.lag = lo;
    double best = 0.0;
    for (int lag = lo; lag <= hi; ++lag)
    {
        const double value = lagProduct (odf, lag);
        if (value > best)
        {
            best = value;
            beat.lag = lag;
        }
    }
    beat.bpm = beat.lag > 0 ? 60.0 / beat.lag * fps : 0.0;

    // A period 4/3 as long means 3/4 of the tempo: lag 50 becomes 66, which at 100 fps is about
    // 90.9 BPM. Outside the searched range its strength counts as 0.
    const int triplet = (int) (beat.lag * 1.3333333333333333);
    const double tripletValue = lo < triplet && triplet < hi ? lagProduct (odf, triplet) : 0.0;
    beat.tripletBpm = triplet >= 1 ? 60.0 / triplet * fps : 0.0;
    // The small constant keeps the ratio finite when nothing correlated.
    beat.tripletStrength = tripletValue / (best + 0.001);
    return beat;
}

double GridRefinement::decideBeatTempo (const BeatTempo& beat, float dwtBpm)
{
    const double tb = beat.bpm, tt = beat.tripletBpm;
    if (beat.tripletStrength > 0.7 && tt >= 80.0 && tt <= 110.0 && tb > 115.0)
    {
        log ("   TRIPLET CORRECTION: " + num (tb, 2) + " BPM looks like 4/3 of actual tempo");
        log ("   Switching to 3/4 tempo: " + num (tt, 2) + " BPM");
        return tt;
    }
    // With no rough tempo the ratio is infinite, fails both octave tests and ends in the
    // disagreement case, so the autocorrelation tempo is used alone.
    const double ratio = dwtBpm != 0.0f ? tb / dwtBpm : std::numeric_limits<double>::infinity();
    if (ratio > 1.8 && ratio < 2.2)
    {
        log ("   Autocorr ~2x DWT, halving autocorr result");
        return tb * 0.5;
    }
    if (ratio > 0.45 && ratio < 0.55)
    {
        log ("   Autocorr ~0.5x DWT, doubling autocorr result");
        return tb * 2.0;
    }
    if (std::abs (ratio - 1.0) >= 0.15)
    {
        log ("   Autocorr and DWT disagree, using autocorr");
        return tb;
    }
    log ("   Autocorr agrees with DWT, using average");
    return (tb + dwtBpm) / 2.0;
}

// Tries 200 start times within one bar and sums the onset function at every beat after each. Start
// times a beat apart sample the same comb except for its first tooth, so this finds where beats
// fall but says little about which one opens the bar; refine uses the bass for that. For a 2 s bar
// the step is 10 ms.
double GridRefinement::gridPhaseSec (const std::vector<float>& odf, double fps, double barSec, double durationSec)
{
    const auto n = (int) odf.size();
    const double beatSec = barSec * 0.25;
    double bestPhase = 0.0, bestScore = 0.0;
    for (int k = 0; k < phaseSteps; ++k)
    {
        const double phase = k * 0.005 * barSec;
        double score = 0.0;
        // Only the time test ends this loop, so beatSec must be greater than zero. The negated
        // comparison also stops it if t is not a number.
        for (int m = 0;; ++m)
        {
            const double t = phase + m * beatSec;
            if (! (t < durationSec))
                break;
            const int frame = (int) (t * fps);
            if (frame >= 0 && frame < n)
                score += odf[(size_t) frame];
        }
        // Strict, so the earliest of equally good phases wins, and a silent onset function leaves
        // the phase at 0.
        if (score > bestScore)
        {
            bestScore = score;
            bestPhase = phase;
        }
    }
    log ("   Best phase offset: " + ms (bestPhase, 1) + "ms");
    log ("   ODF correlation score: " + num (bestScore, 2));
    return bestPhase;
}

// Low-passes the audio and takes the RMS of each hop, giving one bass value per onset frame so
// that both can be indexed by time. A last, incomplete hop is dropped, and null audio gives an
// empty envelope.
std::vector<float> GridRefinement::bassEnvelope (Audio audio, double fps)
{
    const int hop = std::max ((int) (audio.sampleRate * (1.0 / fps)), 1);
    const int frames = audio.samples != nullptr ? audio.numSamples / hop : 0;
    std::vector<float> envelope ((size_t) frames);
    const auto c = (float) (628.318 / audio.sampleRate); // one pole at 100 Hz
    // Carried over from hop to hop; restarting the filter at each one would disturb the start of
    // every frame.
    float y = 0.0f;
    for (int j = 0; j < frames; ++j)
    {
        // Widened before multiplying so the offset cannot overflow an int.
        const float* s = audio.samples + (std::int64_t) j * hop;
        double squares = 0.0;
        for (int i = 0; i < hop; ++i)
        {
            y = c * s[i] + (1.0f - c) * y;
            squares += y * y;
        }
        envelope[(size_t) j] = (float) std::sqrt (squares / hop);
    }
    return envelope;
}

// Index of the largest score, with ties going to the earlier beat. Four equal scores, such as all
// zeros, give 0.
int GridRefinement::kickBeat (const std::array<double, 4>& b) noexcept
{
    if (b[3] > std::max ({ b[0], b[1], b[2] }))
        return 3;
    if (b[2] > std::max (b[0], b[1]))
        return 2;
    return b[1] > b[0] ? 1 : 0;
}

// Looks for the strongest onset within 15% of a beat around each expected downbeat, which is 75 ms
// either way for a 2 s bar. Bars without a peak above the threshold are left out, but the others
// keep their own bar number, so gaps do not bend the line fitted later.
std::vector<GridRefinement::Downbeat> GridRefinement::findDownbeats (const std::vector<float>& odf, double fps,
                                                                   double barSec, double phaseSec, double durationSec,
                                                                   int totalBars, float threshold)
{
    const auto n = (int) odf.size();
    const double tolerance = 0.15 * barSec * 0.25;
    std::vector<Downbeat> downbeats;
    for (int i = 0; i <= totalBars + 4; ++i)
    {
        const double t = i * barSec + phaseSec;
        if (t >= durationSec)
            break;
        // Clamped to the onset function, since the window around the first or last bar can reach
        // beyond it.
        const int from = std::max ((int) ((t - tolerance) * fps), 0);
        const int to = std::min ((int) ((t + tolerance) * fps), n - 1);
        int peak = -1;
        float best = 0.0f;
        for (int f = from; f <= to; ++f)
            if (odf[(size_t) f] > best)
            {
                best = odf[(size_t) f];
                peak = f;
            }
        if (peak >= 0 && best > threshold)
            downbeats.push_back ({ i, peak / fps });
    }
    return downbeats;
}

// Least-squares line of time over bar number: the slope is the bar length and the intercept the
// time of bar 0. Bars 0, 1 and 2 at 0.1, 2.1 and 4.1 s give delta = 3 * 5 - 3 * 3 = 6, a slope of
// 2 s and an intercept of 0.1 s.
GridRefinement::DownbeatFit GridRefinement::fitDownbeats (const std::vector<Downbeat>& downbeats)
{
    const auto k = (double) downbeats.size();
    double si = 0.0, st = 0.0, sii = 0.0, sit = 0.0;
    for (const auto& d : downbeats)
    {
        si += d.bar;
        st += d.timeSec;
        sii += (double) d.bar * d.bar;
        sit += d.bar * d.timeSec;
    }
    DownbeatFit fit;
    const double delta = k * sii - si * si;
    // Without two different bar numbers there is no line, and the default fit is returned.
    if (! (delta > 0.0))
        return fit;
    fit.slope = (k * sit - st * si) / delta;
    fit.intercept = (st - fit.slope * si) / k;

    const double meanT = st / k;
    double residuals = 0.0, spread = 0.0;
    for (const auto& d : downbeats)
    {
        const double e = d.timeSec - (fit.slope * d.bar + fit.intercept);
        residuals += e * e;
        spread += (d.timeSec - meanT) * (d.timeSec - meanT);
    }
    fit.rSquared = spread > 0.0 ? 1.0 - residuals / spread : 0.0;
    return fit;
}

// Needs a non-empty onset function and a positive fps, and reads the anchors, totalBars and
// barLagFrames already in the result.
void GridRefinement::refine (const std::vector<float>& odf, double fps, float dwt, Audio audio, AutoLoopResult& result)
{
    const auto n = (int) odf.size();
    const double durationSec = audio.durationSec();
    logAnchorPeakOffsets (odf, fps, result);

    log ("[ODF-AutoLoop] Step 6.4b: Find first transient from raw audio...");
    log ("   Bar duration: " + num (result.barLagFrames / fps * 1000.0, 1) + " ms");
    const auto transient = firstTransientSec (audio);
    if (! transient)
        log ("   No transient in first 500ms, assuming kick at start");
    const double firstHit = transient.value_or (0.0);
    result.gridOffsetSec = firstHit;
    result.hasGridOffset = true;
    log ("   GRID START FROM RAW AUDIO: " + ms (firstHit, 2) + " ms");
    log ("[ODF-AutoLoop] Step 6.5: Phase detection complete (see 6.4)");

    log ("[ODF-AutoLoop] Step 6.6: Pattern-Based Tempo Correction (4-Phase)...");
    log ("   Audio: " + juce::String (audio.numSamples) + " samples, " + num (durationSec, 2) + "s @ "
         + num (audio.sampleRate, 0) + " Hz");

    log ("   PHASE 1: Using spectral flux ODF from LTE...");
    log ("   ODF: " + juce::String (n) + " samples @ " + num (fps, 2) + " fps");
    log ("   ODF window: " + num (1000.0 / fps, 2) + "ms per sample");
    log ("   ODF duration: " + num (n / fps, 2) + "s");
    float odfMax = odf.front(), odfSum = 0.0f;
    for (auto v : odf)
    {
        odfMax = std::max (odfMax, v);
        odfSum += v;
    }
    const float odfMean = odfSum / (float) n;
    // Halfway between mean and maximum: a mean of 0.2 and a maximum of 1.0 give 0.6. It decides
    // which downbeat peaks count.
    const float threshold = (odfMax - odfMean) * 0.5f + odfMean;
    log ("   ODF max: " + num (odfMax, 4));
    log ("   ODF mean: " + num (odfMean, 4));
    log ("   Threshold: " + num (threshold, 4));

    log ("   PHASE 2: Autocorrelation on ODF to discover tempo...");
    const auto beat = findBeatTempo (odf, fps);
    log ("   Best autocorr lag: " + juce::String (beat.lag));
    log ("   Autocorr BPM (beat): " + num (beat.bpm, 2));
    log ("   DWT BPM for comparison: " + num (dwt, 2));
    log ("   Triplet check: " + num (beat.tripletBpm, 1) + " BPM, strength: " + num (beat.tripletStrength * 100.0, 1)
         + "% of main peak");
    const double tempo = decideBeatTempo (beat, dwt);
    // Four beats of 60 / tempo seconds: 120 BPM gives a 2 s bar.
    const double barSec = 240.0 / tempo;
    const double beatSec = barSec * 0.25;
    log ("   Final BPM decision: " + num (tempo, 2));
    log ("   Bar duration: " + ms (barSec, 3) + "ms");
    log ("   Beat duration: " + ms (beatSec, 3) + "ms");

    log ("   PHASE 2B: Cross-correlation to find grid phase...");
    const double phase = gridPhaseSec (odf, fps, barSec, durationSec);

    log ("   PHASE 2.5: Searching for kick (low-freq) near detected peaks...");
    const auto bass = bassEnvelope (audio, fps);
    log ("   Bass envelope: " + juce::String ((int) bass.size()) + " samples");
    std::array<double, 4> scores {};
    // Adds up the bass at each of the four beat positions over the song. Points past the end of
    // the audio or the envelope are skipped, so the ten extra bars do no harm.
    for (int j = 0; j < result.totalBars + 10; ++j)
        for (int q = 0; q < 4; ++q)
        {
            const double t = j * barSec + phase + q * beatSec;
            const int frame = (int) (t / (1.0 / fps));
            if (t < durationSec && frame >= 0 && frame < (int) bass.size())
                scores[(size_t) q] += bass[(size_t) frame];
        }
    log ("   Analyzed " + juce::String (result.totalBars + 10) + " bars for kick detection (FULL SONG)");
    const int kick = kickBeat (scores);
    log ("   Beat offset scores (bass energy):");
    for (int q = 0; q < 4; ++q)
        log ("   Beat " + juce::String (q + 1) + ": " + num (scores[(size_t) q], 2)
             + (q == kick ? utf8 (" \xe2\x86\x90 KICK") : juce::String()));

    // Moves the phase to the bass-heaviest beat and folds it back into one bar. With a 2 s bar,
    // phase 0.8 and beat 3, 2.3 becomes 0.3, then 0.29 after the latency shift.
    double kickPhase = kick * beatSec + phase;
    while (kickPhase >= barSec)
        kickPhase -= barSec;
    kickPhase -= latencyCompensationSec;
    // The latency shift can take a phase under 10 ms below zero, so it is moved to the end of the
    // bar: -0.005 becomes 1.995 for a 2 s bar.
    if (kickPhase < 0.0)
        kickPhase += barSec;
    log ("   Original phase (from ODF correlation): " + ms (phase, 1) + "ms");
    log ("   Kick beat offset: " + juce::String (kick) + " beats");
    log ("   STFT latency compensation: -10ms");
    log ("   Final kick phase: " + ms (kickPhase, 1) + "ms");

    log ("   PHASE 3: Finding downbeat transients for tempo refinement (using ODF)...");
    const auto downbeats = findDownbeats (odf, fps, barSec, kickPhase, durationSec, result.totalBars, threshold);
    log ("   Found " + juce::String ((int) downbeats.size()) + " downbeat transients");
    log ("   First 10 downbeats:");
    for (size_t i = 0; i < std::min<size_t> (downbeats.size(), 10); ++i)
        log ("   Bar " + juce::String (downbeats[i].bar) + ": " + ms (downbeats[i].timeSec, 1) + "ms");

    log ("   PHASE 4: Linear regression on downbeats...");
    result.tempoRefined = true;
    // Shared by both fallbacks, which differ only in confidence: 0.6 with too few downbeats, 0.7
    // when there were enough but they did not form a line.
    const auto useBeatTempo = [&] (float confidence)
    {
        result.bpm = result.refinedBpm = (float) tempo;
        result.gridOffsetSec = kickPhase;
        result.tempoConfidence = confidence;
    };
    if ((int) downbeats.size() < downbeatsForRegression)
    {
        useBeatTempo (0.6f);
        log ("   Not enough downbeats, using autocorr BPM: " + num (tempo, 2));
    }
    else
    {
        const auto fit = fitDownbeats (downbeats);
        log ("   REGRESSION RESULTS:");
        log ("   Slope (bar duration): " + ms (fit.slope, 3) + "ms");
        log ("   Intercept (offset): " + ms (fit.intercept, 1) + "ms");
        log (utf8 ("   R\xc2\xb2: ") + num (fit.rSquared, 6));
        log ("   TRUE BPM: " + num (240.0 / fit.slope, 4));
        log ("   DWT BPM: " + num (dwt, 2));
        log ("   First 5 residuals:");
        for (size_t i = 0; i < std::min<size_t> (downbeats.size(), 5); ++i)
            log ("   Bar " + juce::String (downbeats[i].bar) + ": error "
                 + ms (downbeats[i].timeSec - (fit.slope * downbeats[i].bar + fit.intercept), 2) + "ms");
        // Only a near-perfect line of downbeats overrules the beat tempo.
        if (fit.rSquared > 0.95)
        {
            // The slope averages over many bars and so is finer than a whole-frame lag: 2.01 s per
            // bar gives about 119.4 BPM.
            result.bpm = result.refinedBpm = (float) (240.0 / fit.slope);
            result.gridOffsetSec = fit.intercept;
            result.tempoConfidence = (float) fit.rSquared;
            log ("   TEMPO CORRECTION APPLIED!");
            log ("   Final BPM: " + num (result.bpm, 4));
            log ("   Grid offset: " + ms (result.gridOffsetSec, 1) + "ms");
        }
        else
        {
            useBeatTempo (0.7f);
            log (utf8 ("   R\xc2\xb2 too low (") + num (fit.rSquared, 4) + "), using autocorr BPM: "
                 + num (tempo, 2));
        }
    }

    // The search covers only the first 500 ms, so the raw first hit always wins over the ODF phase.
    log ("[ODF-AutoLoop] Step 6.7: Restoring raw audio first kick...");
    // Logged before the assignment below replaces the value.
    log ("   ODF-based phase was: " + ms (result.gridOffsetSec, 2) + " ms");
    log ("   Raw audio first kick: " + ms (firstHit, 2) + " ms");
    result.gridOffsetSec = firstHit;
    log ("   USING RAW AUDIO FIRST KICK: " + ms (firstHit, 2) + " ms");
}

} // namespace tx5
