/*
 * Turns the correlations between neighbouring bars into anchor regions, runs of bars that repeat
 * well enough to carry a beat grid. computeCorrelationStats derives a threshold from the song's
 * own values, detectPatternResolution tells whether the odf repeats clearly better over two bars
 * than over one, and detectAdaptiveAnchors uses both while it tries several settings in turn. The
 * caller has to put the detected pattern length into stats.patternBars before that last step,
 * since computeCorrelationStats does not set it. The accepted regions are both returned and marked
 * on the bars.
 */
#include "analysis/tempo/AutoLoopDetection.h"
#include "analysis/tempo/AutoLoopLog.h"
#include "analysis/tempo/BeatAnalysisService.h"

#include <algorithm>
#include <cmath>

namespace tx5
{
namespace
{
    using namespace autoLoopLog;

    // Interpolates linearly between the two nearest ranks. The input must be sorted and not empty,
    // as size() - 1 would wrap around on an empty vector. With five values and fraction 0.6, pos
    // is 2.4 and the result is 0.6 * sorted[2] + 0.4 * sorted[3].
    float percentile (const std::vector<float>& sorted, double fraction)
    {
        const double pos = (double) (sorted.size() - 1) * fraction;
        const auto lo = (size_t) std::floor (pos);
        const auto hi = (size_t) std::ceil (pos);
        if (lo == hi)
            return sorted[lo];
        const auto weight = (float) (pos - (double) lo);
        return (1.0f - weight) * sorted[lo] + weight * sorted[hi];
    }

    void clearMarks (std::vector<BarInfo>& bars)
    {
        for (auto& bar : bars)
        {
            bar.isAnchor = false;
            bar.type = BarType::Unclassified;
        }
    }

    /** Mean normalised correlation of consecutive segments of `length` frames, over at most maxPairs pairs;
        silent pairs are left out. */
    float meanSegmentCorrelation (const std::vector<float>& odf, int length, int maxPairs)
    {
        const auto n = (std::int64_t) odf.size();
        float sum = 0.0f;
        int count = 0;
        for (int k = 0; k < maxPairs; ++k)
        {
            // The cast comes before the product so that long inputs are counted in 64 bits. The
            // loop ends at the first pair whose second segment is not whole: 1000 frames in
            // segments of 300 give pairs 0 and 1, as pair 2 would end at frame 1200.
            const auto current = (std::int64_t) (k + 1) * length;
            if (current + length > n)
                break;
            const auto products = AutoLoopDetection::segmentProducts (odf.data() + (std::int64_t) k * length,
                                                                      odf.data() + current, length);
            if (products.bothAudible())
            {
                sum += products.normalised();
                ++count;
            }
        }
        // If no pair was audible the result is 0, which reads as no repetition, instead of a
        // division by zero.
        return count > 0 ? sum / (float) count : 0.0f;
    }
} // namespace

// Correlations of 0.5 and 0.7 give 2. With 0.3 and 0.48 the gain is large enough but 0.48 is too
// weak in itself, and with 0.8 and 0.9 the gain is too small, so both give 1.
int AutoLoopDetection::patternBarsFor (float oneBarCorr, float twoBarCorr)
{
    // Two bars must repeat clearly better than one, and well in themselves.
    return twoBarCorr > oneBarCorr + 0.15f && twoBarCorr > 0.5f ? 2 : 1;
}

CorrelationStats BeatAnalysisService::computeCorrelationStats (const std::vector<BarInfo>& bars)
{
    CorrelationStats stats;
    if (bars.size() <= 1)
    {
        log ("[AdaptiveAnchor] Not enough bars for correlation analysis");
        return stats;
    }

    std::vector<float> values;
    values.reserve (bars.size() - 1);
    // The last bar has no successor, so its corrNext is not a measurement and stays out: N bars
    // give N - 1 values.
    for (size_t i = 0; i + 1 < bars.size(); ++i)
        values.push_back (bars[i].corrNext);
    const auto n = (float) values.size();

    float sum = 0.0f;
    for (auto v : values)
        sum += v;
    stats.mean = sum / n;
    float squares = 0.0f;
    for (auto v : values)
        squares += (v - stats.mean) * (v - stats.mean);
    // Divides by n and not by n - 1, so two bars, which give a single value, yield a deviation of
    // 0.
    stats.stdDev = std::sqrt (squares / n);

    auto sorted = values;
    std::sort (sorted.begin(), sorted.end());
    stats.min = sorted.front();
    stats.max = sorted.back();
    stats.p25 = percentile (sorted, 0.25);
    stats.p50 = percentile (sorted, 0.5);
    stats.median = stats.p50;
    stats.p60 = percentile (sorted, 0.6);
    stats.p75 = percentile (sorted, 0.75);

    // A bar must beat most of the song's correlations, within sane bounds for loud and for loose songs.
    const float statThreshold = stats.mean + 0.3f * stats.stdDev;
    const float percentileThreshold = stats.p60;
    // The smaller candidate wins, so one high value cannot push the threshold up alone. A mean of
    // 0.6 with deviation 0.2 gives 0.66, and a p60 of 0.62 then decides. Where both lie near 0.9
    // the limit of 0.8 applies.
    stats.adaptiveThreshold = juce::jlimit (0.45f, 0.8f, std::min (statThreshold, percentileThreshold));

    log ("[AdaptiveAnchor] Correlation distribution:");
    log ("   N=" + juce::String ((int) values.size()) + " mean=" + num (stats.mean, 3) + " stdDev=" + num (stats.stdDev, 3));
    log ("   min=" + num (stats.min, 3) + " p25=" + num (stats.p25, 3) + " p50=" + num (stats.p50, 3) + " p60="
         + num (stats.p60, 3) + " p75=" + num (stats.p75, 3) + " max=" + num (stats.max, 3));
    log ("   statThreshold=" + num (statThreshold, 3) + " percentileThreshold=" + num (percentileThreshold, 3)
         + utf8 (" \xe2\x86\x92 adaptiveThreshold=") + num (stats.adaptiveThreshold, 3));
    return stats;
}

float BeatAnalysisService::computeTwoBarCorrelation (const std::vector<float>& odf, int barLagFrames, int numBars)
{
    if (numBars <= 3 || odf.empty() || barLagFrames <= 0)
        return 0.0f;
    // numBars / 2 whole two-bar segments form one pair fewer: 9 bars give 4 segments and 3 pairs,
    // with the odd bar left over. Fewer than four bars hold no pair, hence the early return.
    return meanSegmentCorrelation (odf, 2 * barLagFrames, numBars / 2 - 1);
}

int BeatAnalysisService::detectPatternResolution (const std::vector<float>& odf, int barLagFrames, int numBars)
{
    if (numBars <= 3 || barLagFrames <= 0)
        return 1;

    // In a song whose bars alternate A B A B, neighbouring bars differ while bars 0-1 match bars
    // 2-3, so the two-bar mean rises above the one-bar mean.
    const float oneBar = meanSegmentCorrelation (odf, barLagFrames, numBars - 1);
    const float twoBar = computeTwoBarCorrelation (odf, barLagFrames, numBars);
    log ("[PatternResolution] 1-bar avg corr: " + num (oneBar, 3) + ", 2-bar avg corr: " + num (twoBar, 3));

    const int patternBars = AutoLoopDetection::patternBarsFor (oneBar, twoBar);
    log (utf8 (patternBars == 2 ? "   \xe2\x86\x92 Detected 2-bar pattern (AABB style)"
                                : "   \xe2\x86\x92 Using 1-bar pattern (standard)"));
    return patternBars;
}

// Collects runs of bars whose corrNext reaches the threshold and marks the bars of each accepted
// run. A run is stored only on meeting a later bar below the threshold. Earlier marks are not
// removed here; the caller clears them first.
std::vector<AnchorRegion> BeatAnalysisService::findAnchorRegions (std::vector<BarInfo>& bars, float threshold,
                                                                  int minBars, double barSec)
{
    std::vector<AnchorRegion> regions;
    if (bars.size() <= 1)
        return regions;

    bool open = false;
    int start = 0, length = 0;
    float sum = 0.0f, minimum = 0.0f;
    for (int b = 0; b < (int) bars.size(); ++b)
    {
        const float c = bars[(size_t) b].corrNext;
        if (c >= threshold)
        {
            if (! open)
            {
                open = true;
                start = b;
                sum = c;
                minimum = c;
                length = 1;
            }
            else
            {
                sum += c;
                minimum = std::min (minimum, c);
                ++length;
            }
            continue;
        }
        if (! open)
            continue;

        open = false;
        // Here b is the first bar after the run, so b - start is the run's length. A run that is
        // too short is dropped without marking its bars.
        if (b - start < minBars)
            continue;
        // If bars 3 to 6 reach the threshold and bar 7 does not, the region is 3 to 6 with 4 bars
        // and lasts from 3 * barSec to 7 * barSec. Bar 7 still resembles bar 6 but is left out,
        // since it does not resemble bar 8.
        regions.push_back ({ start, b - 1, length, sum / (float) length, minimum, start * barSec, b * barSec });
        for (int i = start; i < b; ++i)
        {
            bars[(size_t) i].isAnchor = true;
            bars[(size_t) i].type = BarType::Anchor;
        }
    }
    return regions;
}

// The first attempt that covers enough of the song wins. If none finds a region, the whole song
// becomes one, so with two or more bars the result is never empty.
std::vector<AnchorRegion> BeatAnalysisService::detectAdaptiveAnchors (std::vector<BarInfo>& bars,
                                                                      const CorrelationStats& stats, double barSec)
{
    log ("[AdaptiveAnchor] Starting adaptive anchor detection...");
    const auto count = (int) bars.size();
    if (count <= 1)
    {
        log ("[AdaptiveAnchor] Not enough bars");
        return {};
    }

    // Runs of four bars are asked for only from 16 bars upwards and without a two-bar pattern.
    int minBars = 2;
    if (stats.patternBars == 2)
        log ("   Using minBars=2 (2-bar pattern detected)");
    else if (count > 15)
    {
        minBars = 4;
        log ("   Using minBars=4 (standard)");
    }
    else
        log ("   Using minBars=2 (short song: " + juce::String (count) + " bars)");

    struct Attempt
    {
        juce::String name;
        float threshold;
        int minBars;
    };
    // The adaptive threshold lies between 0.45 and 0.8, so this one lies between 0.4 and 0.7.
    const float lowered = std::max (stats.adaptiveThreshold - 0.1f, 0.4f);
    const float median = stats.median > 0.35f ? stats.median : 0.35f;
    const float permissive = stats.p25 > 0.3f ? stats.p25 : 0.3f;
    const Attempt attempts[] = {
        { "adaptive (threshold=" + num (stats.adaptiveThreshold, 2) + ")", stats.adaptiveThreshold, minBars },
        { "lowered (threshold=" + num (lowered, 2) + ")", lowered, minBars },
        { "median (threshold=" + num (median, 2) + ", minBars=2)", median, 2 },
        { "permissive (threshold=" + num (permissive, 2) + ", minBars=2)", permissive, 2 },
    };
    constexpr int numAttempts = (int) std::size (attempts);

    for (int k = 0; k < numAttempts; ++k)
    {
        const auto& attempt = attempts[k];
        log ("   Attempt " + juce::String (k + 1) + "/" + juce::String (numAttempts) + ": " + attempt.name);
        // A rejected attempt has already marked its bars; without this they would stay anchors
        // beside the regions of the next attempt.
        clearMarks (bars);
        auto regions = findAnchorRegions (bars, attempt.threshold, attempt.minBars, barSec);
        if (regions.empty())
        {
            log (utf8 ("   \xe2\x86\x92 No anchors found, trying next fallback..."));
            continue;
        }

        int anchored = 0;
        for (const auto& region : regions)
            anchored += region.numBars;
        // Of 40 bars, 6 anchored ones give 0.15 and send the search on, while 8 give 0.2 and are
        // enough.
        const float coverage = (float) anchored / (float) count;
        log (utf8 ("   \xe2\x9c\x93 Found ") + juce::String ((int) regions.size()) + " anchors, " + juce::String (anchored)
             + " bars (" + num (coverage * 100.0f, 1) + "% coverage)");
        // A fifth of the song is the least a grid should rest on; the last attempt takes what it finds.
        if (coverage < 0.2f && k + 1 < numAttempts)
        {
            log (utf8 ("   \xe2\x86\x92 Coverage too low, trying next fallback..."));
            continue;
        }
        for (size_t i = 0; i < regions.size(); ++i)
            log ("   Anchor " + juce::String ((int) i) + ": bars " + juce::String (regions[i].startBar) + "-"
                 + juce::String (regions[i].endBar) + " (" + juce::String (regions[i].numBars) + " bars, avgCorr="
                 + num (regions[i].avgCorr, 2) + ")");
        return regions;
    }

    log ("[AdaptiveAnchor] All fallbacks exhausted - using entire song as anchor");
    for (auto& bar : bars)
    {
        bar.isAnchor = true;
        bar.type = BarType::Anchor;
    }
    // Coverage is complete here, but the region carries the song's mean correlation, so a song
    // that repeats poorly still ends with a low grid confidence.
    return { { 0, count - 1, count, stats.mean, stats.min, 0.0, count * barSec } };
}

} // namespace tx5
