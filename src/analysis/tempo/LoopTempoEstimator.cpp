/*
 * Decides whether a clip is a loop of whole bars and at what tempo. estimateLoopTempo() checks
 * rate and length, decimates the audio and hands it to estimate(), which computes an onset
 * function, rejects clips with a single burst and fits a grid for each plausible tatum count. The
 * grid with the smallest error yields the tempo, returned only when its score reaches the level's
 * threshold. Findings are written along the way, so an early exit leaves the later fields at their
 * defaults.
 */
#include "analysis/tempo/LoopTempoEstimator.h"

#include "analysis/tempo/LteOnsetFunction.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tx5::LTE
{
namespace
{
    // Bars last 1.2 s to 4.8 s; tatums run strictly between 12.5 and 720 per minute.
    constexpr double barsPerMinuteMin = 12.5;
    constexpr double barsPerMinuteMax = 50.0;
    constexpr double tatumsPerMinuteMin = 12.5;
    constexpr double tatumsPerMinuteMax = 720.0;
    constexpr int tatumsPerBar[] = { 1, 2, 4, 8, 12, 16, 24 };

    // A single hit puts its onset energy in one burst.
    constexpr double singleEventKurtosis = 20.0;

    // A bar is taken as four beats; of the tempos a grid allows, the one farthest from this is chosen.
    constexpr double referenceBpm = 120.0;

    // A clip of 2 bars lasting 4 s has 8 beats and gives 120 BPM.
    double barTempo (int barCount, double durationSeconds)
    {
        return (4.0 * barCount) * 60.0 / durationSeconds;
    }

    std::optional<double> estimate (const LteAudioReader& decimated, ThresholdLevel level,
                                    const std::function<void (double)>& progress, LteAnalysisDetails& found)
    {
        const FrameSource frames (decimated);
        const auto numSamples = frames.getNumSamples();
        const auto rate = frames.getSampleRate();
        const auto duration = (double) numSamples / rate;

        found.odf = computeOnsetFunction (frames, progress);
        found.odfPeaks = findOdfPeaks (found.odf);
        found.odfFrameRate = numSamples > 0 ? rate * frames.getFrameCount() / (double) numSamples : 0.0;
        found.durationSeconds = duration;

        found.kurtosis = centreOdf (found.odf);
        // A kurtosis that is not a number compares false here, so such an ODF goes on to the
        // checks below.
        found.isSingleEvent = found.kurtosis > singleEventKurtosis;
        if (found.isSingleEvent)
            return {};

        // Without a peak every grid fits equally (0 / 0): silence has no fit, and the zero sums would keep
        // each lag search climbing to the end of the ODF.
        const auto candidates = tatumCandidates (duration);
        if (candidates.empty() || found.odfPeaks.empty())
            return {};

        // Ascending tatum counts and a strict comparison: exact ties go to the fewest tatums.
        std::optional<TatumFit> best;
        // Points into candidates, which must stay alive and unchanged until the tempo is chosen.
        const std::vector<int>* bestBarCounts = nullptr;
        for (const auto& [tatumCount, barCounts] : candidates)
        {
            const auto fit = fitTatumGrid (found.odf, found.odfPeaks, tatumCount);
            if (! std::isnan (fit.error) && (! best || fit.error < best->error))
            {
                best = fit;
                bestBarCounts = &barCounts;
            }
        }
        if (! best)
            return {};

        // The bar counts ascend and the comparison is strict, so ties go to the fewest bars. An 8
        // s clip with 24 tatums allows 2, 3 or 6 bars, that is 60, 90 or 180 BPM; 60 and 180 are
        // equally far from 120, so 60 is chosen.
        auto farthest = -1.0;
        for (auto barCount : *bestBarCounts)
        {
            const auto distance = std::abs (barTempo (barCount, duration) - referenceBpm);
            if (distance > farthest)
            {
                farthest = distance;
                found.bpm = barTempo (barCount, duration);
            }
        }
        found.fit = *best;
        found.score = 1.0 - best->error;

        // The enum value is the index into loopThresholds, so both must keep the same order.
        if (found.score >= loopThresholds[(size_t) level].second)
            return found.bpm;
        return {};
    }
} // namespace

double centreOdf (const std::vector<float>& odf)
{
    const auto n = (int) odf.size();
    if (n == 0)
        return std::numeric_limits<double>::quiet_NaN();

    const auto largest = (int) (std::max_element (odf.begin(), odf.end()) - odf.begin());
    const auto shift = n / 2 - largest;
    std::vector<float> p ((size_t) n);
    // The shift can be negative, and so can the C++ remainder; adding n before the second modulo
    // keeps the index in range. With n = 10 and the largest value at 9, the shift is -4 and index
    // 0 moves to 6.
    for (int i = 0; i < n; ++i)
        p[(size_t) (((i + shift) % n + n) % n)] = odf[(size_t) i];

    auto sum = 0.0f;
    for (auto v : p)
        sum += v;
    for (auto& v : p)
        v /= sum;

    auto mean = 0.0f;
    for (int i = 0; i < n; ++i)
        mean += (float) i * p[(size_t) i];

    double m2 = 0.0, m4 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto d = (float) i - mean;
        const auto squared = d * d;
        m2 += p[(size_t) i] * squared;
        m4 += p[(size_t) i] * squared * squared;
    }
    return m4 / (m2 * m2);
}

std::map<int, std::vector<int>> tatumCandidates (double durationSeconds)
{
    std::map<int, std::vector<int>> candidates;
    const auto d = durationSeconds;
    if (! (barsPerMinuteMax * d / 60.0 >= 1.0))
        return candidates;

    const auto fewestBars = std::max (1, (int) std::ceil (barsPerMinuteMin * d / 60.0));
    const auto mostBars = (int) std::floor (barsPerMinuteMax * d / 60.0);
    for (int bars = fewestBars; bars <= mostBars; ++bars)
    {
        // Different bar counts can reach the same tatum total, so each total collects a list. For
        // 8 s the bars run from 2 to 6; 4 bars of 24 make 96 tatums, exactly 720 per minute, which
        // the strict limit leaves out.
        for (auto perBar : tatumsPerBar)
        {
            const auto tatums = bars * perBar;
            const auto perMinute = (double) tatums * 60.0 / d;
            if (perMinute > tatumsPerMinuteMin && perMinute < tatumsPerMinuteMax)
                candidates[tatums].push_back (bars);
        }
    }
    return candidates;
}

TatumFit fitTatumGrid (const std::vector<float>& odf, const std::vector<int>& peaks, int tatumCount)
{
    TatumFit fit;
    fit.tatumCount = tatumCount;
    const auto n = (int) odf.size();
    if (n == 0 || tatumCount <= 0)
    {
        fit.error = std::numeric_limits<double>::quiet_NaN();
        return fit;
    }

    // The period stays fractional and each position is rounded on its own, so errors do not add
    // up: 100 frames and 3 tatums give 0, 33 and 67.
    const auto period = (double) n / tatumCount;
    std::vector<int> positions ((size_t) tatumCount);
    for (int j = 0; j < tatumCount; ++j)
        positions[(size_t) j] = (int) std::round (j * period);

    // Positions past the end count 0 (no wrap). An all-zero ODF never falls, so the climb ends at n.
    auto best = std::numeric_limits<float>::lowest();
    auto lag = 0;
    for (; lag < n; ++lag)
    {
        auto sum = 0.0f;
        for (auto position : positions)
        {
            if (position + lag >= n)
                break;
            sum += odf[(size_t) (position + lag)];
        }
        if (best > sum)
            break;
        best = sum;
    }
    // The loop ends one past the best lag. Sums of 2, 5, 5, 4 stop it at lag 3 and give 2, so a
    // plateau yields its last lag.
    fit.lag = lag - 1;

    double weighted = 0.0, total = 0.0;
    for (auto peak : peaks)
    {
        const auto value = (double) odf[(size_t) peak];
        // The peak's offset from the grid start as a share of the clip; its distance to the
        // nearest grid line is then scaled so that half a period is 1. With n = 100, 4 tatums and
        // lag 5, a peak at 30 gives 0 and one at 40 gives 0.8.
        const auto g = (double) (peak - fit.lag) / n;
        const auto distance = std::abs (g - std::round (tatumCount * g) / tatumCount) * 2.0 * tatumCount;
        weighted += value * distance;
        total += value;
    }
    fit.error = weighted / total;
    return fit;
}

std::optional<double> estimateLoopTempo (const LteAudioReader& audio, ThresholdLevel level,
                                         const std::function<void (double)>& progress, LteAnalysisDetails* details,
                                         std::optional<std::int64_t> maxDurationSeconds)
{
    const auto rate = audio.getSampleRate();
    if (! (rate > 0.0))
        return {};
    const auto duration = (double) audio.getNumSamples() / rate;
    if (maxDurationSeconds.has_value() && duration > (double) *maxDurationSeconds)
        return {};

    const DecimatingLteAudioReader decimated (audio);
    LteAnalysisDetails found;
    const auto bpm = estimate (decimated, level, progress, found);
    // Handed over whether or not a tempo was accepted, so a caller can see why a clip was turned
    // down.
    if (details != nullptr)
        *details = std::move (found);
    return bpm;
}

} // namespace tx5::LTE
