/*
 * Finds onsets by chaining four stages: computeFlux measures how much the spectrum grows from
 * frame to frame, adaptiveThreshold derives a local limit from that curve, pickPeaks keeps the
 * local maxima above it, and backtrackOnset moves each peak to a quieter point just before it.
 * detect runs them in this order, converts frame indices to sample positions and drops onsets that
 * come too close together. The stages share nothing but the configuration, so each can be called
 * alone.
 */
#include "separation/SpectralFluxDetector.h"

#include "analysis/tempo/HannWindow.h"
#include "audio/SpectralFrames.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace tx5
{

namespace
{
// Both the block length and the step between blocks, so the blocks searched adjoin without
// overlapping.
constexpr int backtrackBlock = 32;

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

std::vector<std::int64_t> SpectralFluxDetector::detect (const float* samples, int numSamples,
                                                        double sampleRate) const
{
    const auto frameLength = 1 << config_.fftOrder;
    if (samples == nullptr || numSamples < frameLength)
        return {};

    log ("[SpectralFluxDetector] === detect START ===");
    log ("[SpectralFluxDetector]   samples=" + juce::String (numSamples) + " sr=" + juce::String (sampleRate)
         + " fftOrder=" + juce::String (config_.fftOrder) + " hop=" + juce::String (config_.hopSize));

    const auto flux = computeFlux (samples, numSamples);
    log ("[SpectralFluxDetector]   Stage 1: " + juce::String ((int) flux.size()) + " flux frames computed");

    const auto threshold = adaptiveThreshold (flux);
    log ("[SpectralFluxDetector]   Stage 2: adaptive threshold computed");

    const auto peaks = pickPeaks (flux, threshold);
    log ("[SpectralFluxDetector]   Stage 3: " + juce::String ((int) peaks.size()) + " raw peaks detected");
    if (peaks.empty())
        return {};

    // In samples, rounded down: 0.05 s at 44100 Hz is 2205, so after an onset at 5000 one at 7000
    // is dropped.
    const auto gap = (std::int64_t) (sampleRate * config_.minSpacingSeconds);
    std::vector<std::int64_t> onsets;
    for (const auto frame : peaks)
    {
        // A peak stands for the first sample of its frame, so frame 10 with a hop of 512 is sample
        // 5120.
        const auto peakStart = std::min ((std::int64_t) frame * config_.hopSize, (std::int64_t) numSamples - 1);
        const auto onset = backtrackOnset (samples, numSamples, peakStart);
        // Signed distance: an onset that backtracked before the last kept one is dropped too.
        if (onsets.empty() || onset - onsets.back() >= gap)
            onsets.push_back (onset);
    }

    log ("[SpectralFluxDetector]   Stage 4: " + juce::String ((int) onsets.size())
         + " onsets after backtrack + spacing filter");
    log ("[SpectralFluxDetector] === detect END ===");
    return onsets;
}

std::vector<float> SpectralFluxDetector::computeFlux (const float* samples, int numSamples) const
{
    const auto frameLength = 1 << config_.fftOrder;
    if (samples == nullptr || numSamples < frameLength)
        return {};

    const auto hop = config_.hopSize;
    // Counts whole frames only: 2048 samples with a frame of 1024 and a hop of 512 give 3. Samples
    // after the last whole frame are not analysed. The length check above keeps the count at 1 or
    // more.
    const auto numFrames = (numSamples - frameLength) / hop + 1;
    const auto numBins = frameLength / 2;   // DC included, Nyquist left out
    const auto window = makeSymmetricHann (frameLength);

    juce::dsp::FFT fft (config_.fftOrder);
    // The real-only transform works in place on 2N floats, interleaved re/im on output.
    std::vector<float> work (2 * (size_t) frameLength);
    // Starts at zero, so the flux of frame 0 is the sum of all its magnitudes. pickPeaks can't
    // report that frame, but its value still enters the medians of the frames near it.
    std::vector<float> previous ((size_t) numBins, 0.0f);
    std::vector<float> flux ((size_t) numFrames, 0.0f);

    for (int frame = 0; frame < numFrames; ++frame)
    {
        const auto* source = samples + (size_t) frame * (size_t) hop;
        for (int i = 0; i < frameLength; ++i)
            work[(size_t) i] = source[i] * window[(size_t) i];
        // The previous transform left its output in the whole buffer; the input fills only the
        // first half.
        std::fill (work.begin() + frameLength, work.end(), 0.0f);
        fft.performRealOnlyForwardTransform (work.data(), false);

        float sum = 0.0f;
        for (int k = 0; k < numBins; ++k)
        {
            const auto re = work[2 * (size_t) k];
            const auto im = work[2 * (size_t) k + 1];
            const auto magnitude = std::sqrt (re * re + im * im);
            const auto rise = magnitude - previous[(size_t) k];
            // Falling bins are ignored rather than subtracted, so a decaying note can't hide a new
            // one: one bin going from 2 to 5 and another from 4 to 1 add 3, not 0.
            if (rise > 0.0f)
                sum += rise;
            previous[(size_t) k] = magnitude;
        }
        flux[(size_t) frame] = sum;
    }
    return flux;
}

std::vector<float> SpectralFluxDetector::adaptiveThreshold (const std::vector<float>& flux) const
{
    const auto numFrames = (int) flux.size();
    // The window reaches this far to each side, so it is odd in size: 11 gives 5 and 11 frames,
    // and 10 also gives 5 and 11 frames.
    const auto half = config_.medianWindow / 2;
    std::vector<float> threshold ((size_t) numFrames);
    std::vector<float> window;
    window.reserve ((size_t) (2 * half + 1));

    for (int k = 0; k < numFrames; ++k)
    {
        // The window shrinks at both ends instead of being padded. With a half of 5, frame 0 sees
        // frames 0 to 5, and the value taken is the fourth smallest of those six.
        const auto first = std::max (0, k - half);
        const auto last = std::min (numFrames - 1, k + half);
        // A copy, because nth_element reorders its range and the flux must keep its frame order.
        window.assign (flux.begin() + first, flux.begin() + last + 1);
        // Index count / 2 of the sorted window: the upper middle of an even count.
        const auto middle = window.begin() + (std::ptrdiff_t) (window.size() / 2);
        std::nth_element (window.begin(), middle, window.end());
        threshold[(size_t) k] = config_.thresholdFactor * *middle;
    }
    return threshold;
}

std::vector<int> SpectralFluxDetector::pickPeaks (const std::vector<float>& flux,
                                                  const std::vector<float>& threshold) const
{
    std::vector<int> peaks;
    const auto numFrames = (int) std::min (flux.size(), threshold.size());
    // The first and last frames lack a neighbour and can't be peaks, so fewer than three frames
    // give none.
    for (int k = 1; k < numFrames - 1; ++k)
    {
        const auto value = flux[(size_t) k];
        // Strict on the left and loose on the right, so a plateau is reported once, at its first
        // frame: 1, 4, 4, 2 gives index 1 if it is above the threshold. In silence both flux and
        // threshold are 0, and the strict comparison finds nothing.
        if (value > threshold[(size_t) k] && value > flux[(size_t) k - 1] && value >= flux[(size_t) k + 1])
            peaks.push_back (k);
    }
    return peaks;
}

std::int64_t SpectralFluxDetector::backtrackOnset (const float* samples, int numSamples,
                                                   std::int64_t position) const
{
    // Block starts don't go below sample 0. From position 100 with a reach of 256 the blocks start
    // at 100, 68, 36 and 4.
    const auto lowest = std::max<std::int64_t> (position - config_.backtrackSamples, 0);
    auto best = position;
    auto bestEnergy = 0.0;
    bool first = true;
    for (auto j = position; j >= lowest; j -= backtrackBlock)
    {
        const auto length = std::min<std::int64_t> (backtrackBlock, numSamples - j);
        if (length <= 0)
            continue;
        double sum = 0.0;
        for (std::int64_t i = 0; i < length; ++i)
            sum += (double) samples[j + i] * (double) samples[j + i];
        // The mean rather than the sum, so a block cut short by the end of the signal doesn't look
        // quieter than a full one.
        const auto energy = sum / (double) length;
        // Only a strictly quieter block moves the choice, so the nearest of equal blocks wins.
        if (first || energy < bestEnergy)
        {
            best = j;
            bestEnergy = energy;
            first = false;
        }
    }
    // Still the given position when no block held a sample.
    return best;
}

} // namespace tx5
