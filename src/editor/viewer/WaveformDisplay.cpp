/*
 * Turns audio into the peak points a waveform is drawn from. Each public function mixes the
 * channels down to one temporary vector, so the caller's buffer is never changed. The two that
 * take edits then cut the kept range, apply the fades in place and reduce the result to peaks;
 * overview() goes straight to a fixed number of points. Fade lengths are therefore fractions of
 * the kept range, not of the whole sample.
 */
#include "editor/viewer/WaveformDisplay.h"

#include <algorithm>
#include <cmath>

namespace tx5::tx4juce::waveformDisplay
{
namespace
{
constexpr int overviewPoints = 1000;

int blockFor (int length)
{
    // Integer division: 1999 samples give blocks of 1, 2000 to 2999 give blocks of 2.
    const auto block = length / overviewPoints;
    return block < 2 ? 1 : block;
}

/** The channel mean of the first length samples; a one-channel source is copied when keepMono is set. */
std::vector<float> mixDown (const juce::AudioBuffer<float>& source, int length, bool keepMono)
{
    std::vector<float> mono ((size_t) length, 0.0f);
    const auto channels = source.getNumChannels();
    if (channels == 0 || length == 0)
        return mono;
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::add (mono.data(), source.getReadPointer (c), length);
    if (channels > 1 || ! keepMono)
        juce::FloatVectorOperations::multiply (mono.data(), 1.0f / (float) channels, length);
    return mono;
}

/** The kept range [first, end) of n samples; the whole when both trims are untouched. */
std::pair<int, int> trimmedRange (int n, const EditFractions& edits)
{
    if (! (edits.trimStart > 0.001f || edits.trimEnd < 0.999f))
        return { 0, n };
    // Needs n of at least 1. With n = 1000 and trims 0.25 and 0.75 the range is [250, 750). The
    // start stops at n - 1 and the end is at least one past it, so at least one sample is kept.
    const auto first = juce::jlimit (0, n - 1, (int) ((float) n * edits.trimStart));
    const auto last = (int) ((float) n * edits.trimEnd);
    return { first, last >= first + 1 ? std::min (n, last) : first + 1 };
}

std::vector<float> peaks (const float* values, int length)
{
    const auto block = blockFor (length);
    std::vector<float> points;
    // Rounds up, because the last block may be shorter: 2999 samples in blocks of 2 make 1500
    // points.
    points.reserve ((size_t) ((length + block - 1) / block));
    for (int start = 0; start < length; start += block)
    {
        const auto end = std::min (length, start + block);
        auto peak = 0.0f;
        for (int i = start; i < end; ++i)
            peak = std::max (peak, std::abs (values[i]));
        points.push_back (peak);
    }
    return points;
}
} // namespace

std::vector<float> overview (const juce::AudioBuffer<float>& audio)
{
    const auto n = audio.getNumSamples();
    if (n == 0)
        return {};
    const auto mono = mixDown (audio, n, false);
    const auto block = blockFor (n);
    std::vector<float> points ((size_t) overviewPoints, 0.0f);
    for (int k = 0; k < overviewPoints; ++k)
    {
        // When the audio has fewer than 1000 samples, the later blocks begin at or past n, the
        // inner loop does not run and their points stay 0.
        const auto end = std::min ((k + 1) * block, n);
        for (int i = k * block; i < end; ++i)
            points[(size_t) k] = std::max (points[(size_t) k], std::abs (mono[(size_t) i]));
    }
    return points;
}

std::vector<float> withEdits (const juce::AudioBuffer<float>& source, int numSamples, const EditFractions& edits)
{
    const auto n = std::min (numSamples, source.getNumSamples());
    if (n <= 0)
        return {};
    auto mono = mixDown (source, n, false);
    const auto [first, end] = trimmedRange (n, edits);
    auto* values = mono.data() + first;
    const auto length = end - first;

    if (edits.fadeIn > 0.001f)
    {
        // With k = 100, sample 0 becomes silent and sample 50 is halved. A k of 0 skips the loop,
        // so nothing is divided by zero.
        const auto k = (int) ((float) length * edits.fadeIn);
        for (int i = 0; i < std::min (k, length); ++i)
            values[i] = values[i] * (float) i / (float) k;
    }
    if (edits.fadeOut < 0.999f)
    {
        // With length 100 and fadeOut 0.75, s is 75: sample 75 keeps its full value and sample 99
        // is scaled by 1/25. Where both fades overlap, their factors multiply.
        const auto s = (int) ((float) length * edits.fadeOut);
        for (int i = std::max (0, s); i < length; ++i)
            values[i] = values[i] * (float) (length - i) / (float) (length - s);
    }
    return peaks (values, length);
}

std::vector<float> processed (const juce::AudioBuffer<float>& audio, const EditFractions& edits, float gainDb)
{
    const auto n = audio.getNumSamples();
    if (n == 0 || audio.getNumChannels() == 0)
        return {};
    auto mono = mixDown (audio, n, true);
    const auto [first, end] = trimmedRange (n, edits);
    auto* values = mono.data() + first;
    const auto length = end - first;

    const auto k = juce::jlimit (0, length, (int) std::round ((float) length * edits.fadeIn));
    for (int i = 0; i < k; ++i)
        values[i] = values[i] * (float) i / (float) k;
    const auto s = juce::jlimit (0, length, (int) std::round ((float) length * edits.fadeOut));
    for (int i = s; i < length; ++i)
        values[i] *= juce::jlimit (0.0f, 1.0f, (float) (length - i) / (float) (length - s));

    // A gain of -20 dB gives a factor of 0.1; positive gains can push peaks above 1.
    const auto gain = gainDb <= -100.0f ? 0.0f : std::pow (10.0f, gainDb / 20.0f);
    for (int i = 0; i < length; ++i)
        values[i] *= gain;
    return peaks (values, length);
}

} // namespace tx5::tx4juce::waveformDisplay
