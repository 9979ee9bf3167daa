/*
 * Finds a song's bar length by autocorrelating the odf, then cuts the song into bars of that
 * length and rates how well they repeat. detectLoopsFromODF drives the work: barLagRange sets the
 * lags to search, autocorrelate fills a table over them, and the chosen lag, after the check by
 * octaveFactor, fixes the tempo and the bars. The anchor steps mark the repeating bars,
 * classifyBars sorts the others, and the confidence and the refinement follow before the loops are
 * laid out. Later steps read what earlier ones left in the result, so their order has to stay.
 */
#include "analysis/tempo/AutoLoopDetection.h"

#include "analysis/tempo/AutoLoopLog.h"
#include "analysis/tempo/BeatAnalysisService.h"
#include "analysis/tempo/GridRefinement.h"

#include <algorithm>
#include <cmath>

namespace tx5
{
namespace
{
    using namespace autoLoopLog;

    // Compared with a sum of squares over the whole segment, not with a mean, so a longer segment
    // reaches it at a lower level.
    constexpr float silentEnergy = 1.0e-4f;
    constexpr int classifyReach = 8; // bars looked at on either side for an anchor

    // Both ends are inclusive and clipped to the song, so callers may pass positions outside it. A
    // range that is empty, such as the one before bar 0, gives false.
    bool anchoredWithin (const std::vector<BarInfo>& bars, int from, int to)
    {
        for (int i = std::max (from, 0); i <= std::min (to, (int) bars.size() - 1); ++i)
            if (bars[(size_t) i].isAnchor)
                return true;
        return false;
    }

    // The odf must hold at least totalBars * barLag frames, because the last pair reads up to that
    // point. The caller ensures it by dividing the frame count by the lag and rounding down.
    std::vector<BarInfo> buildBars (const std::vector<float>& odf, int barLag, int totalBars, double lagSec)
    {
        std::vector<BarInfo> bars ((size_t) totalBars);
        for (int b = 0; b < totalBars; ++b)
        {
            auto& bar = bars[(size_t) b];
            bar.index = b;
            // Times come from lagSec and not from the frame position. After an odd lag was halved,
            // say 201 to 100 frames, lagSec still stands for 100.5 frames.
            bar.startSec = b * lagSec;
            bar.endSec = (b + 1) * lagSec;
            if (b + 1 < totalBars)
            {
                const auto* start = odf.data() + (std::int64_t) b * barLag;
                const auto products = AutoLoopDetection::segmentProducts (start, start + barLag, barLag);
                // Unlike the lag table, a silent pair keeps its plain dot product.
                bar.corrNext = products.bothAudible() ? products.normalised() : products.dot;
            }
        }
        for (int b = 0; b < totalBars; ++b)
        {
            auto& bar = bars[(size_t) b];
            if (b > 0)
                bar.corrPrev = bars[(size_t) b - 1].corrNext;
            // The first and last bars have one neighbour each and take its value whole. Averaging
            // with a missing side would make a first bar that matches its successor at 0.8 look
            // like 0.4.
            if (b == 0)
                bar.avgCorr = bar.corrNext;
            else if (b + 1 == totalBars)
                bar.avgCorr = bar.corrPrev;
            else
                bar.avgCorr = (bar.corrPrev + bar.corrNext) * 0.5f;
        }
        return bars;
    }

    // Weights each region's correlation by its length, then scales by coverage. Regions of 8 bars
    // at 0.9 and 2 bars at 0.5 average (7.2 + 1.0) / 10 = 0.82; in a song of 20 bars the coverage
    // is 0.5 and the confidence 0.41. The sum is added to result.anchoredBars, so this must run
    // once per result.
    void computeGridConfidence (AutoLoopResult& result)
    {
        float weighted = 0.0f;
        for (const auto& region : result.anchors)
        {
            result.anchoredBars += region.numBars;
            weighted += (float) region.numBars * region.avgCorr;
        }
        // Without anchors the average would divide by zero, so a fixed low confidence is set and
        // hasGridOffset is left alone.
        if (result.anchoredBars == 0)
        {
            log ("   No anchor regions found - grid alignment uncertain");
            result.gridConfidence = 0.3f;
            return;
        }
        result.avgAnchorCorrelation = weighted / (float) result.anchoredBars;
        const float coverage = (float) result.anchoredBars / (float) result.totalBars;
        result.gridConfidence = coverage * result.avgAnchorCorrelation;
        // Only the flag is set here; detectLoopsFromODF reads gridOffsetSec itself after the
        // refinement.
        result.hasGridOffset = true;
        log ("   Anchor coverage: " + juce::String (result.anchoredBars) + "/" + juce::String (result.totalBars) + " bars ("
             + num (coverage * 100.0f, 1) + "%)");
        log ("   Avg anchor correlation: " + num (result.avgAnchorCorrelation, 3));
        log ("   Grid confidence: " + num (result.gridConfidence * 100.0f, 1) + "%");
    }

    void logSummary (const AutoLoopResult& result)
    {
        // Indexed by the value of BarType, so the array has to grow if the enum gains values of 6
        // or more.
        int counts[6] = {};
        for (const auto& bar : result.bars)
            ++counts[(int) bar.type];
        log ("[ODF-AutoLoop] Analysis complete:");
        log ("   Total bars: " + juce::String (result.totalBars));
        log ("   Anchor regions: " + juce::String ((int) result.anchors.size()));
        log ("   Anchor bars: " + juce::String (result.anchoredBars) + " ("
             + num (result.anchoredBars * 100.0 / result.totalBars, 1) + "%)");
        log ("   Discovered BPM: " + num (result.bpm, 2));
        log ("   Grid confidence: " + num (result.gridConfidence * 100.0f, 1) + "%");
        log ("   Bar types: " + juce::String (result.anchoredBars) + " anchor, " + juce::String (counts[(int) BarType::Intro])
             + " intro, " + juce::String (counts[(int) BarType::Outro]) + " outro, "
             + juce::String (counts[(int) BarType::Fill]) + " fill, " + juce::String (counts[(int) BarType::Transition])
             + " transition");
    }
} // namespace

bool AutoLoopDetection::SegmentProducts::bothAudible() const noexcept
{
    return energyA > silentEnergy && energyB > silentEnergy;
}

// Call only when bothAudible() holds, since a silent segment would make the divisor zero. Dividing
// by the energies removes loudness, so a quiet repeat of a loud bar still scores close to 1.
float AutoLoopDetection::SegmentProducts::normalised() const noexcept
{
    return dot / std::sqrt (energyA * energyB);
}

// Both pointers need length readable values. They may overlap, as they do when autocorrelate
// compares the odf with itself; a length of 0 adds nothing.
AutoLoopDetection::SegmentProducts AutoLoopDetection::segmentProducts (const float* a, const float* b, int length) noexcept
{
    SegmentProducts p;
    for (int i = 0; i < length; ++i)
    {
        p.dot += a[i] * b[i];
        p.energyA += a[i] * a[i];
        p.energyB += b[i] * b[i];
    }
    return p;
}

// At 120 BPM, 4 beats and 100 frames per second a bar lasts 2 s or 200 frames, which gives lags
// 160 to 240. The returned range may be unusable for a short odf, so the caller has to check it.
AutoLoopDetection::LagRange AutoLoopDetection::barLagRange (int numFrames, double frameRate, float dwtBpm, int beatsPerBar)
{
    LagRange range;
    if (dwtBpm > 0.0f)
    {
        const double barSec = 60.0 / dwtBpm * beatsPerBar;
        // The wavelet tempo is trusted to within a fifth of a bar.
        range.minLag = (int) (0.8 * barSec * frameRate);
        range.maxLag = (int) (1.2 * barSec * frameRate);
        log ("   FORCED 4/4 MODE (using DWT BPM as anchor):");
        log ("   DWT BPM: " + num (dwtBpm, 2));
        log ("   Expected bar duration: " + num (barSec, 3) + " seconds");
        log ("   Search window: " + num (0.8 * barSec, 3) + " - " + num (1.2 * barSec, 3)
             + utf8 (" seconds (\xc2\xb1" "20%)"));
    }
    else
    {
        log ("   No DWT BPM available - using generic range");
        // For four beats per bar, 2 to 4 seconds correspond to 120 down to 60 BPM.
        range.minLag = (int) (2.0 * frameRate);
        range.maxLag = (int) (4.0 * frameRate);
    }
    // Keeps at least half the odf overlapping at the longest lag. With lags 160 to 240, 400 frames
    // cut maxLag to 200, while 300 frames cut it to 150, below minLag, and detectLoopsFromODF then
    // gives up. Doubling in 64 bits avoids overflow.
    if ((std::int64_t) numFrames < 2 * (std::int64_t) range.maxLag)
    {
        range.maxLag = numFrames / 2;
        log ("   Adjusted maxLag to " + juce::String (range.maxLag) + " (limited by ODF size)");
    }
    return range;
}

// Entry i of the table belongs to lag minLag + i, and readers must subtract minLag. Longer lags
// overlap in fewer frames, which the normalisation evens out.
std::vector<float> AutoLoopDetection::autocorrelate (const std::vector<float>& odf, LagRange range)
{
    const auto n = (int) odf.size();
    std::vector<float> table;
    for (int lag = range.minLag; lag <= range.maxLag; ++lag)
    {
        // A lag beyond the odf compares nothing and scores 0; the two limits keep the length from
        // going negative and the pointer from passing the end.
        const auto length = std::max (n - lag, 0);
        const auto p = segmentProducts (odf.data(), odf.data() + std::min (lag, n), length);
        table.push_back (p.bothAudible() ? p.normalised() : 0.0f);
    }
    return table;
}

// Returns the factor to apply to odfBpm: 240 against 120 gives 0.5, 60 against 120 gives 2. dwtBpm
// must not be zero, so the caller asks only when it is positive.
float AutoLoopDetection::octaveFactor (float odfBpm, float dwtBpm)
{
    // Single precision on purpose: a ratio of exactly 1.7, 2.3, 0.4 or 0.6 stays uncorrected.
    const float ratio = odfBpm / dwtBpm;
    if (ratio > 1.7f && ratio < 2.3f)
        return 0.5f;
    if (ratio > 0.4f && ratio < 0.6f)
        return 2.0f;
    return 1.0f;
}

// Runs after the anchors are marked and changes only bars still unclassified. It looks at isAnchor
// and not at the types it assigns, so the order of the bars does not affect the outcome.
void AutoLoopDetection::classifyBars (std::vector<BarInfo>& bars)
{
    const auto total = (int) bars.size();
    for (int b = 0; b < total; ++b)
    {
        auto& bar = bars[(size_t) b];
        if (bar.type != BarType::Unclassified)
            continue;
        const bool before = anchoredWithin (bars, b - classifyReach, b - 1);
        const bool after = anchoredWithin (bars, b + 1, b + classifyReach);
        // In a song of 40 bars anchored from 4 to 20, bars 0 to 3 are Intro, bars 21 to 31
        // Transition and bars 32 to 39 Outro. The Intro test comes first and so wins in a short
        // song where both ends overlap. A bar with anchors on both sides counts as Fill if its
        // avgCorr is below 0.4.
        if (b < classifyReach && ! before)
            bar.type = BarType::Intro;
        else if (b >= total - classifyReach && ! after)
            bar.type = BarType::Outro;
        else if (before && after)
            bar.type = bar.avgCorr >= 0.4f ? BarType::Transition : BarType::Fill;
        else
            bar.type = BarType::Transition;
    }
}

// Without a usable odf or lag range the result comes back as constructed. With fewer than two
// whole bars it holds the tempo, the bar lag and its correlation, but no bars, anchors or loops.
AutoLoopResult BeatAnalysisService::detectLoopsFromODF (const BPMResult& tempo, const juce::AudioBuffer<float>& audio,
                                                        double sampleRate, int beatsPerBar)
{
    using namespace AutoLoopDetection;
    jassert (beatsPerBar > 0);
    AutoLoopResult result;
    const auto& odf = tempo.odf;
    const auto n = (int) odf.size();
    const double fps = tempo.odfFrameRate;
    const float dwt = tempo.dwtBPM;

    log ("[ODF-AutoLoop] === AUTO LOOP DETECTION FROM ODF (AUTOCORRELATION) ===");
    // Written as a negation so that a frame rate of NaN is turned away too.
    if (n == 0 || ! (fps > 0.0))
    {
        log ("[ODF-AutoLoop] No ODF data available");
        return result;
    }
    log ("   ODF frames: " + juce::String (n));
    log ("   ODF sample rate: " + num (fps, 2) + " fps");
    log ("   Beats per bar: " + juce::String (beatsPerBar));

    log ("[ODF-AutoLoop] Step 1: Autocorrelating ODF to find repetition period...");
    const auto range = barLagRange (n, fps, dwt, beatsPerBar);
    // A positive minLag also keeps the BPM figures logged below from dividing by zero.
    if (! (range.minLag < range.maxLag && range.minLag > 0))
    {
        log ("[ODF-AutoLoop] ODF too short for autocorrelation");
        return result;
    }
    log ("   Searching lag range: " + juce::String (range.minLag) + " - " + juce::String (range.maxLag) + " frames");
    log ("   Equivalent BPM range: " + num (60.0 * beatsPerBar * fps / range.maxLag, 1) + " - "
         + num (60.0 * beatsPerBar * fps / range.minLag, 1) + " BPM");

    const auto table = autocorrelate (odf, range);
    const auto inTable = [&] (int lag) { return lag >= range.minLag && lag <= range.maxLag; };
    const auto corrAt = [&] (int lag) { return table[(size_t) (lag - range.minLag)]; };
    // Without a positive correlation the shortest lag stands, and in a tie the shorter lag stays.
    // This choice sets the tempo only when there is no wavelet tempo; otherwise the search in step
    // 2 replaces it.
    int bestLag = range.minLag;
    float bestCorr = 0.0f;
    for (int lag = range.minLag; lag <= range.maxLag; ++lag)
        if (corrAt (lag) > bestCorr)
        {
            bestCorr = corrAt (lag);
            bestLag = lag;
        }
    log ("[ODF-AutoLoop] Autocorrelation complete");
    log ("   Best lag: " + juce::String (bestLag) + " frames");
    log ("   Correlation at best lag: " + num (bestCorr, 3));

    log ("[ODF-AutoLoop] Step 2: Finding peak nearest to expected bar duration...");
    int lag = bestLag;
    if (dwt > 0.0f)
    {
        const double expectedSec = 60.0 / dwt * beatsPerBar;
        const int expected = (int) (expectedSec * fps);
        // An expected lag of 200 frames gives a tolerance of 10 and a search from 190 to 210,
        // clipped to the table. A stronger peak elsewhere in the table is passed over.
        const int tolerance = (int) (expected * 0.05);
        const int hi = std::min (expected + tolerance, range.maxLag);
        const int lo = expected - tolerance > range.minLag ? expected - tolerance : range.minLag;
        log ("   Expected lag: " + juce::String (expected) + " frames (" + num (expectedSec, 3) + "s)");
        log ("   Tight search: " + juce::String (lo) + " - " + juce::String (hi)
             + utf8 (" frames (\xc2\xb1" "5%)"));
        int peakLag = expected;
        // Below the 0.3 asked for later, so a window left empty by the clipping falls through to
        // the expected lag.
        float peakCorr = -1.0f;
        for (int l = lo; l <= hi; ++l)
            if (inTable (l) && corrAt (l) > peakCorr)
            {
                peakCorr = corrAt (l);
                peakLag = l;
            }
        if (peakCorr >= 0.3f)
        {
            lag = peakLag;
            log ("   Found peak at lag " + juce::String (lag) + " (corr=" + num (peakCorr, 3) + ")");
        }
        else
        {
            lag = expected;
            log ("   Low correlation (" + num (peakCorr, 3) + ") at expected bar duration - using expected lag anyway");
        }
    }
    else
    {
        log ("   No DWT BPM - using best autocorr lag");
    }
    // A short ODF can leave the expected lag beyond the table: no correlation was measured there.
    result.barCorrelation = inTable (lag) ? corrAt (lag) : 0.0f;
    double lagSec = lag / fps;
    // The lag is a whole number of frames, which limits how finely the tempo resolves: at 100
    // frames per second and 4 beats, 200 frames are 120 BPM and 201 are about 119.4.
    result.bpm = (float) (60.0 / (lagSec / beatsPerBar));

    if (dwt > 0.0f)
    {
        log ("[ODF-AutoLoop] Octave correction check:");
        log ("   Raw ODF BPM: " + num (result.bpm, 2));
        log ("   DWT BPM: " + num (dwt, 2));
        log ("   Ratio: " + num (result.bpm / dwt, 3));
        const float factor = octaveFactor (result.bpm, dwt);
        // Tempo, bar duration and lag describe the same bar and have to change together.
        // barCorrelation keeps the value measured at the lag before the correction.
        if (factor < 1.0f)
        {
            result.bpm *= 0.5f;
            lagSec *= 2.0;
            lag *= 2;
            log ("   OCTAVE CORRECTION: Halving BPM (detected half-bars)");
            log ("   Corrected BPM: " + num (result.bpm, 2));
        }
        else if (factor > 1.0f)
        {
            result.bpm *= 2.0f;
            lagSec *= 0.5;
            lag /= 2;
            log ("   OCTAVE CORRECTION: Doubling BPM (detected 2-bar phrases)");
            log ("   Corrected BPM: " + num (result.bpm, 2));
        }
        else
        {
            log ("   No octave correction needed (ratio within range)");
        }
    }
    else
    {
        log ("[ODF-AutoLoop] No DWT BPM available for octave correction");
    }
    result.barLagFrames = lag;
    log ("[ODF-AutoLoop] Discovered tempo from ODF:");
    log ("   Bar period: " + juce::String (lag) + " frames = " + num (lagSec, 3) + " seconds");
    log ("   Discovered BPM: " + num (result.bpm, 2));
    log ("   Confidence: " + num (result.barCorrelation * 100.0f, 1) + "%");

    log ("[ODF-AutoLoop] Step 3: 1-Bar Analysis (pattern-based grid alignment)...");
    // Only whole bars count: 1050 frames at a lag of 200 give 5 bars, and the last 50 frames
    // belong to none. The test guards the division against a lag of zero.
    const int totalBars = lag > 0 ? n / lag : 0;
    if (totalBars <= 1)
    {
        log ("[ODF-AutoLoop] Not enough bars for analysis");
        return result;
    }
    result.totalBars = totalBars;
    log ("   Total bars: " + juce::String (totalBars));
    result.bars = buildBars (odf, lag, totalBars, lagSec);

    log ("[ODF-AutoLoop] Step 4: ADAPTIVE anchor detection...");
    auto stats = computeCorrelationStats (result.bars);
    stats.patternBars = detectPatternResolution (odf, lag, totalBars);
    result.anchors = detectAdaptiveAnchors (result.bars, stats, lagSec);

    log ("[ODF-AutoLoop] Step 5: Classifying non-anchor bars...");
    classifyBars (result.bars);

    log ("[ODF-AutoLoop] Step 6: Computing grid alignment confidence...");
    computeGridConfidence (result);

    // Only the first channel is used, by pointer into the caller's buffer. A buffer without
    // channels becomes a null pointer with zero samples.
    GridRefinement::Audio samples { audio.getNumChannels() > 0 ? audio.getReadPointer (0) : nullptr,
                                    audio.getNumChannels() > 0 ? audio.getNumSamples() : 0, sampleRate };
    // The bar duration and offset below are read from the result after this call, so what it
    // leaves there reaches the loops.
    GridRefinement::refine (odf, fps, dwt, samples, result);

    log ("[ODF-AutoLoop] Step 7: Generating 1-bar loops for UI...");
    // Loops are four beats long whatever the bar analysis used.
    const double barDur = 240.0 / result.bpm;
    const double offset = result.gridOffsetSec;
    log ("   Grid offset: " + num (offset * 1000.0, 1) + "ms");
    log ("   Using bar duration: " + num (barDur * 1000.0, 3) + "ms (BPM: " + num (result.bpm, 3) + ")");
    if (result.tempoRefined)
        log ("   Using CORRECTED bar duration (was: " + num (lagSec * 1000.0, 3) + "ms)");
    // Each position is computed from the index and not by adding up, so rounding errors do not
    // grow and one loop ends exactly where the next starts. At 120 BPM with an offset of 0.05 s,
    // loop 3 runs from 6.05 to 8.05 s. The bars keep their times from lagSec, so the two can
    // differ.
    for (int a = 0; a < totalBars; ++a)
        result.loops.emplace_back (a * barDur + offset, (a + 1) * barDur + offset);
    log ("   Loop 0: " + num (result.loops.front().first, 3) + "s - " + num (result.loops.front().second, 3) + "s");

    logSummary (result);
    return result;
}

} // namespace tx5
