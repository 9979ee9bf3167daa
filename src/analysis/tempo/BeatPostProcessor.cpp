/*
 * Turns two sequences of per-frame logits into beat and downbeat times. Both go through the same
 * chain: local maxima above 0 are picked, close ones merged into one frame, and frames divided by
 * the frame rate. Only then are the two related, when downbeats are snapped to the beats, sorted
 * and stripped of duplicates.
 */
#include "analysis/tempo/BeatPostProcessor.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace tx5
{

namespace
{
constexpr int peakKernel = 7; // +-3 frames

std::vector<int> peakFrames (const std::vector<float>& logits)
{
    const auto pooled = maxPool1d (logits, peakKernel);
    std::vector<int> peaks;
    // On a plateau of equal values every frame equals the pooled maximum, so one peak can yield
    // several neighbouring frames; mergeNeighbours() joins them.
    for (size_t i = 0; i < logits.size(); ++i)
        if (logits[i] == pooled[i] && logits[i] > 0.0f) // a logit above 0 is a probability above 0.5
            peaks.push_back ((int) i);
    return peaks;
}

/** Each run of peaks in adjacent frames becomes its running mean, rounded half away from zero. */
std::vector<int> mergeNeighbours (const std::vector<int>& peaks)
{
    std::vector<int> merged;
    if (peaks.empty())
        return merged;
    double mean = peaks.front();
    int count = 1;
    for (size_t i = 1; i < peaks.size(); ++i)
    {
        const auto p = (double) peaks[i];
        // The gap is measured from the running mean, not from the last peak. Peaks 10 and 11 give
        // the mean 10.5; a following 12 is 1.5 away and starts a new group, so the result is 11
        // and 12.
        if (p - mean > 1.0)
        {
            merged.push_back ((int) std::round (mean));
            mean = p;
            count = 1;
        }
        else
        {
            ++count;
            mean += (p - mean) / count;
        }
    }
    // The last group is still open when the loop ends.
    merged.push_back ((int) std::round (mean));
    return merged;
}

std::vector<float> toSeconds (const std::vector<int>& frames, float fps)
{
    std::vector<float> times;
    times.reserve (frames.size());
    for (const auto frame : frames)
        times.push_back ((float) frame / fps);
    return times;
}
} // namespace

std::vector<float> maxPool1d (const std::vector<float>& values, int kernelSize)
{
    const auto n = (int) values.size();
    const auto halfWidth = kernelSize / 2;
    std::vector<float> pooled ((size_t) n);
    // Sliding-window maximum: indices of decreasing values over frames i - halfWidth .. i + halfWidth.
    std::deque<int> window;
    int next = 0;
    for (int i = 0; i < n; ++i)
    {
        for (; next < n && next <= i + halfWidth; ++next)
        {
            // A value no larger than the new one can never be the maximum again, as it leaves the
            // window sooner. Each index is pushed and popped at most once, so the time is linear
            // whatever the kernel size.
            while (! window.empty() && values[(size_t) window.back()] <= values[(size_t) next])
                window.pop_back();
            window.push_back (next);
        }
        while (window.front() < i - halfWidth)
            window.pop_front();
        pooled[(size_t) i] = values[(size_t) window.front()];
    }
    return pooled;
}

BeatPostProcessor::Times BeatPostProcessor::process (const std::vector<float>& beatLogits,
                                                     const std::vector<float>& downbeatLogits) const
{
    Times times;
    times.beats = toSeconds (mergeNeighbours (peakFrames (beatLogits)), fps_);
    times.downbeats = toSeconds (mergeNeighbours (peakFrames (downbeatLogits)), fps_);

    const auto& beats = times.beats;
    // Without beats there is nothing to snap to, and the downbeats keep their own times.
    if (! beats.empty())
        for (auto& downbeat : times.downbeats)
        {
            // The nearest beat; on a tie the earlier one.
            const auto after = std::lower_bound (beats.begin(), beats.end(), downbeat);
            auto nearest = after == beats.end() ? beats.end() - 1 : after;
            // With beats at 1.0 and 1.5 and a downbeat at 1.2, after points to 1.5; 0.2 is not
            // more than 0.3, so 1.0 wins. The end check comes before *after is read.
            if (after != beats.begin() && (after == beats.end() || downbeat - *(after - 1) <= *after - downbeat))
                nearest = after - 1;
            downbeat = *nearest;
        }

    auto& downbeats = times.downbeats;
    std::sort (downbeats.begin(), downbeats.end());
    // Two downbeats may have snapped to the same beat. They are then copies of one float, so exact
    // comparison finds them.
    downbeats.erase (std::unique (downbeats.begin(), downbeats.end()), downbeats.end());
    return times;
}

} // namespace tx5
