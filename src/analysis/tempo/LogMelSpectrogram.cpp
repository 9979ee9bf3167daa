/*
 * Turns audio into log-compressed mel frames. The constructor prepares the window and the
 * triangular band weights once; compute() then only reads them. Each call pads the audio by
 * reflection, cuts it into overlapping windowed frames, takes the magnitude spectrum of each and
 * sums it through the bands. The weights are kept twice, as a full table for weight() and as
 * trimmed runs for compute(), and both must come from the same build.
 */
#include "analysis/tempo/LogMelSpectrogram.h"

#include "analysis/tempo/MelFilterBank.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <stdexcept>

namespace tx5
{

namespace
{
// The JUCE transform takes its size as a power of two, so the order must change together with
// fftSize.
constexpr int fftOrder = 10;
static_assert ((1 << fftOrder) == LogMelSpectrogram::fftSize);
} // namespace

LogMelSpectrogram::LogMelSpectrogram() : window_ (makeHannWindow (windowLength))
{
    buildFilterbank();
}

// Dividing by length, not length - 1, makes the window periodic: length 4 gives 0, 0.5, 1, 0.5.
std::vector<float> LogMelSpectrogram::makeHannWindow (int length)
{
    std::vector<float> window ((size_t) std::max (0, length));
    for (int i = 0; i < length; ++i)
        window[(size_t) i] = (float) (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / length)));
    return window;
}

// Spaces melBands + 2 points evenly on the mel scale and converts them to Hz. Band b rises from
// point b to b + 1 and falls to b + 2, so neighbouring bands overlap.
void LogMelSpectrogram::buildFilterbank()
{
    const auto numBins = fftSize / 2 + 1;
    const auto numPoints = melBands + 2;
    const auto melLow = hzToSlaneyMel (minFrequency);
    const auto melHigh = hzToSlaneyMel (maxFrequency);
    std::vector<double> hz ((size_t) numPoints);
    for (int i = 0; i < numPoints; ++i)
        hz[(size_t) i] = slaneyMelToHz (melLow + i * (melHigh - melLow) / (numPoints - 1));

    filterbank_.assign ((size_t) numBins, std::vector<double> ((size_t) melBands, 0.0));
    for (int k = 0; k < numBins; ++k)
    {
        const auto f = (double) sampleRate * k / fftSize;
        for (int b = 0; b < melBands; ++b)
        {
            const auto lowWidth = hz[(size_t) b + 1] - hz[(size_t) b];
            const auto highWidth = hz[(size_t) b + 2] - hz[(size_t) b + 1];
            const auto rising = lowWidth != 0.0 ? (f - hz[(size_t) b]) / lowWidth : 0.0;
            const auto falling = highWidth != 0.0 ? (hz[(size_t) b + 2] - f) / highWidth : 0.0;
            // The smaller slope is the one that applies at f; outside the triangle it is negative,
            // so the clamp leaves 0 there.
            filterbank_[(size_t) k][(size_t) b] = std::max (0.0, std::min (rising, falling));
        }
    }

    bands_.assign ((size_t) melBands, {});
    for (int b = 0; b < melBands; ++b)
    {
        int first = numBins;
        int last = -1;
        for (int k = 0; k < numBins; ++k)
            if (filterbank_[(size_t) k][(size_t) b] != 0.0)
            {
                first = std::min (first, k);
                last = k;
            }
        auto& band = bands_[(size_t) b];
        // A band that no bin falls into keeps firstBin 0 and no weights, so its sum in compute()
        // is 0.
        band.firstBin = last >= 0 ? first : 0;
        for (int k = first; k <= last; ++k)
            band.weights.push_back (filterbank_[(size_t) k][(size_t) b]);
    }
}

double LogMelSpectrogram::weight (int bin, int band) const
{
    return filterbank_.at ((size_t) bin).at ((size_t) band);
}

std::vector<LogMelSpectrogram::Frame> LogMelSpectrogram::compute (const std::vector<float>& samples) const
{
    const auto half = fftSize / 2;
    const auto n = (int) samples.size();
    if (n <= half)
        throw std::invalid_argument ("audio of " + std::to_string (n) + " samples is too short for the spectrogram");

    // Reflection without repeating the edge samples.
    std::vector<float> padded ((size_t) n + 2 * (size_t) half);
    // For n = 1000 the left pad runs from samples[512] down to samples[1] and the right pad from
    // samples[998] down to samples[487]. The right side ends at index n - 513, which is why n must
    // exceed 512.
    for (int i = 0; i < half; ++i)
    {
        padded[(size_t) i] = samples[(size_t) (half - i)];
        padded[(size_t) (half + n + i)] = samples[(size_t) (n - 2 - i)];
    }
    std::copy (samples.begin(), samples.end(), padded.begin() + half);

    const auto numFrames = ((int) padded.size() - fftSize) / hopLength + 1;
    std::vector<Frame> frames;
    if (numFrames <= 0)
        return frames;
    frames.reserve ((size_t) numFrames);

    const juce::dsp::FFT fft (fftOrder);
    // The real-only transform works in place and needs twice fftSize floats, since it writes
    // interleaved real and imaginary parts.
    std::vector<float> buffer (2 * (size_t) fftSize);
    std::vector<double> magnitude ((size_t) half + 1);
    // FFTW's forward transform is unscaled.
    const auto norm = std::sqrt ((double) fftSize);

    for (int t = 0; t < numFrames; ++t)
    {
        const auto* source = padded.data() + (size_t) t * (size_t) hopLength;
        for (int i = 0; i < fftSize; ++i)
            buffer[(size_t) i] = source[i] * window_[(size_t) i];
        std::fill (buffer.begin() + fftSize, buffer.end(), 0.0f);
        fft.performRealOnlyForwardTransform (buffer.data(), true);

        for (int k = 0; k <= half; ++k)
        {
            const auto re = (double) buffer[2 * (size_t) k];
            const auto im = (double) buffer[2 * (size_t) k + 1];
            magnitude[(size_t) k] = std::sqrt (re * re + im * im) / norm;
        }

        Frame frame ((size_t) melBands);
        for (int b = 0; b < melBands; ++b)
        {
            const auto& band = bands_[(size_t) b];
            const auto* m = magnitude.data() + band.firstBin;
            double energy = 0.0;
            for (size_t j = 0; j < band.weights.size(); ++j)
                energy += band.weights[j] * m[j];
            frame[(size_t) b] = (float) std::log1p ((double) logMultiplier * std::max (energy, energyFloor));
        }
        frames.push_back (std::move (frame));
    }
    return frames;
}

} // namespace tx5
