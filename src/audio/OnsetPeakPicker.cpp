/*
 * Finds onsets in a curve of onset strength by comparing each frame with two smoothed copies of
 * the curve, a moving maximum and a moving average, and then walking back down the rising edge.
 * The window sizes come from smoothingWindowsFor and must be made for the same frame rate as the
 * curve.
 */
#include "audio/OnsetPeakPicker.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

namespace
{
constexpr float maxWindowSeconds = 0.03f;
constexpr float avgWindowSeconds = 0.1f;
constexpr float peakThresholdAboveAverage = 0.07f;
} // namespace

SmoothingWindows smoothingWindowsFor (double sampleRate, int hop)
{
    // At 44100 Hz with a hop of 512 this is about 86.1 frames a second, giving 3 frames for the
    // maximum and 9 for the average.
    const auto framesPerSecond = (float) sampleRate / (float) hop;
    // lround: halves away from zero.
    return { std::max (1, (int) std::lround (framesPerSecond * maxWindowSeconds)),
             std::max (1, (int) std::lround (framesPerSecond * avgWindowSeconds)) };
}

std::vector<float> movingAverage (const std::vector<float>& values, int radius)
{
    const auto n = (int) values.size();
    std::vector<float> result (values.size());
    for (int f = 0; f < n; ++f)
    {
        const auto first = std::max (0, f - radius);
        const auto last = std::min (n - 1, f + radius);
        // Each window is summed afresh, so rounding errors do not build up along the curve.
        float sum = 0.0f;
        for (int j = first; j <= last; ++j)
            sum += values[(size_t) j];
        result[(size_t) f] = sum / (float) (last - first + 1);
    }
    return result;
}

std::vector<float> movingMaximum (const std::vector<float>& values, int radius)
{
    const auto n = (int) values.size();
    std::vector<float> result (values.size());
    for (int f = 0; f < n; ++f)
    {
        const auto first = std::max (0, f - radius);
        const auto last = std::min (n - 1, f + radius);
        float largest = 0.0f;
        for (int j = first; j <= last; ++j)
            largest = std::max (largest, values[(size_t) j]);
        result[(size_t) f] = largest;
    }
    return result;
}

std::vector<int> pickOnsetFrames (const std::vector<float>& flux, SmoothingWindows windows,
                                  const std::function<void (int frame, int count)>& onPick)
{
    std::vector<int> onsets;
    const auto n = (int) flux.size();
    if (n < 3)
        return onsets;

    const auto average = movingAverage (flux, windows.avgWin);
    const auto peakMax = movingMaximum (flux, windows.maxWin);
    const auto isRising = [&flux] (int frame) { return frame > 0 && flux[(size_t) frame - 1] < flux[(size_t) frame]; };

    // Far enough back for the first peak to pass the distance test, yet small enough that f -
    // lastOnset cannot overflow.
    int lastOnset = -1000000;
    for (int f = 1; f < n - 1; ++f)
    {
        const auto value = flux[(size_t) f];
        // Exact comparison works because movingMaximum returns one of the curve's own values
        // unchanged, or 0.
        if (value != peakMax[(size_t) f] || value < average[(size_t) f] + peakThresholdAboveAverage
            || f - lastOnset < windows.maxWin)
            continue;

        // Walk back while the frame before is itself still rising, so the onset is the frame where the
        // rise begins (after silence: the attack, not the quiet frame in front of it).
        const auto lower = std::max (0, f - windows.avgWin);
        // With 0, 0, 0.2, 0.6, 1.0 and then a fall, the peak at frame 4 moves back to frame 2.
        auto onset = f;
        while (onset > lower && isRising (onset) && isRising (onset - 1))
            --onset;

        onsets.push_back (onset);
        // The distance to the next peak counts from the moved onset, not from the peak.
        lastOnset = onset;
        if (onPick)
            onPick (onset, (int) onsets.size());
    }
    return onsets;
}

} // namespace tx5
