#pragma once

#include <functional>
#include <vector>

namespace tx5
{

/** Half-widths, in frames, of the moving maximum (30 ms) and moving average (100 ms) of the peak picker. */
struct SmoothingWindows
{
    int maxWin = 1;
    int avgWin = 1;
};

SmoothingWindows smoothingWindowsFor (double sampleRate, int hop);

/** Mean of the values within radius frames of each frame (clipped at the ends), summed in float. */
std::vector<float> movingAverage (const std::vector<float>& values, int radius);

/** Largest value within radius frames of each frame (clipped at the ends), starting from 0. */
std::vector<float> movingMaximum (const std::vector<float>& values, int radius);

/** Picks onset frames from a normalised onset-strength curve: a frame is a peak when it is its local
    maximum, stands at least 0.07 above its local average and lies maxWin or more frames after the last
    onset. Each peak is moved back to the first frame of its rising edge, at most avgWin frames.
    onPick, when set, is called after each onset with its frame and the number of onsets so far. */
std::vector<int> pickOnsetFrames (const std::vector<float>& flux, SmoothingWindows windows,
                                  const std::function<void (int frame, int count)>& onPick = {});

} // namespace tx5
