#pragma once

#include "analysis/tempo/LteAudioReader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tx5::LTE
{

enum class ThresholdLevel
{
    Stricter = 0,
    Looser = 1
};

/** Per level: a number nothing reads, and the score a loop must reach. */
inline constexpr std::array<std::pair<double, double>, 2> loopThresholds { { { 0.04, 0.8185122569653946 },
                                                                             { 0.1, 0.8004500873488557 } } };

/** A grid of `tatumCount` equally spaced positions, offset by `lag` ODF frames. `error` is the peak-weighted
    distance of the ODF peaks from the grid: 0 on grid positions, 1 midway between two. */
struct TatumFit
{
    double error = 0.0;
    int lag = 0;
    int tatumCount = 0;
};

/** What an estimation found; every number starts at 0 and every list empty. */
struct LteAnalysisDetails
{
    double kurtosis = 0.0;
    bool isSingleEvent = false;
    TatumFit fit;
    double bpm = 0.0;   // the winning fit's tempo, also when the clip is not accepted
    double score = 0.0; // 1 - fit.error
    std::vector<float> odf;
    double odfFrameRate = 0.0;
    double durationSeconds = 0.0;
    std::vector<int> odfPeaks;
};

/** Kurtosis of the ODF rotated so its largest value sits in the middle and scaled to sum to 1: high when
    the onset energy sits in one burst. Not a number for an ODF of one non-zero value or all zeros. */
double centreOdf (const std::vector<float>& odf);

/** Tatum counts worth fitting to a clip of `durationSeconds`, each with its bar counts (bars of 1.2 s to
    4.8 s) ascending; ascending by tatum count. Empty for clips under 1.2 s. */
std::map<int, std::vector<int>> tatumCandidates (double durationSeconds);

/** Fits a grid of `tatumCount` positions: the offset is the first local maximum of the grid's ODF sum met
    when climbing from lag 0, searched no further than the ODF's length. */
TatumFit fitTatumGrid (const std::vector<float>& odf, const std::vector<int>& peaks, int tatumCount);

/** Whether the clip is a seamless loop of whole bars, and its tempo in BPM when it is. Reads the clip
    circularly through `audio` (decimated to at most 24 kHz), keeps no state, logs nothing; any thread, and
    estimations on different readers may run at once.
    `progress`, when set, receives values in (0, 1] on the calling thread, the last exactly 1. `details`,
    when given, receives the findings; it is left untouched when the rate is not positive or the clip is
    longer than `maxDurationSeconds`. Ties between equally good grids go to the fewest tatums; an ODF with
    no peak (silence) has no fit at all. */
std::optional<double> estimateLoopTempo (const LteAudioReader& audio, ThresholdLevel level,
                                         const std::function<void (double)>& progress, LteAnalysisDetails* details,
                                         std::optional<std::int64_t> maxDurationSeconds);

} // namespace tx5::LTE
