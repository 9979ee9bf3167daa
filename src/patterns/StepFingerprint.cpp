/*
 * Turns the audio of a grid step into a fingerprint. segmentOf finds the samples, ofSegment checks
 * them, takes a spectrum around their peak through BandSpectrum and adds time-domain measures from
 * measureTemporal. trainingSlice stands apart and picks a short range around a step's start.
 */
#include "patterns/StepFingerprint.h"

#include "analysis/tempo/HannWindow.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

// JUCE's frequency-only transform works in place and needs room for twice the FFT size.
BandSpectrum::BandSpectrum() : buffer_ ((size_t) (2 * fftSize), 0.0f) {}

std::array<float, 6> BandSpectrum::bandValues (const float* samples, int length, double sampleRate)
{
    std::array<float, 6> bands {};
    length = std::min (length, fftSize);
    if (length <= 0 || sampleRate <= 0.0)
        return bands;

    // Clears the previous call's output as well, which would otherwise stand where the zero
    // padding belongs.
    std::fill (buffer_.begin(), buffer_.end(), 0.0f);
    const auto window = makeSymmetricHann (length);
    for (int i = 0; i < length; ++i)
        buffer_[(size_t) i] = samples[i] * window[(size_t) i];
    fft_.performFrequencyOnlyForwardTransform (buffer_.data());

    static constexpr float edgesHz[] = { 20.0f, 80.0f, 250.0f, 800.0f, 2500.0f, 8000.0f, 20000.0f };
    const float binsPerHz = (float) fftSize / (float) sampleRate;
    for (size_t k = 0; k < bands.size(); ++k)
    {
        // The upper bin is excluded, so neighbouring bands share none. At 44100 Hz, 20 Hz falls in
        // bin 0 and 80 Hz in bin 3: SUB takes bins 0 to 2. At 8000 Hz the AIR band would start
        // past bin 1024 and gives 0.
        const int from = (int) (edgesHz[k] * binsPerHz);
        const int to = std::min ((int) (edgesHz[k + 1] * binsPerHz), fftSize / 2);
        double sum = 0.0;
        for (int bin = from; bin < to; ++bin)
            sum += (double) buffer_[(size_t) bin] * buffer_[(size_t) bin];
        bands[k] = to > from ? (float) std::sqrt (sum / std::max (1, to - from)) : 0.0f;
    }
    return bands;
}

namespace stepFingerprint
{

// Step 4 of 0.125 s at 44100 Hz starts at 22050 and has 5512 samples. Past the end of the source
// the length is 0 or negative, which ofSegment refuses.
Segment segmentOf (int step, float stepDuration, double sampleRate, int numSamples)
{
    Segment segment;
    segment.start = std::max (0, (int) ((double) step * stepDuration * sampleRate));
    segment.length = std::min ((int) ((double) stepDuration * sampleRate), numSamples - segment.start);
    return segment;
}

namespace
{
// The first of equal peaks wins; silence gives 0.
int peakIndex (const float* x, int count)
{
    int peak = 0;
    float largest = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        if (std::abs (x[i]) > largest)
        {
            largest = std::abs (x[i]);
            peak = i;
        }
    }
    return peak;
}

// Needs count of at least 1, which ofSegment ensures by its minimum length.
void measureTemporal (const float* x, int count, HitFingerprint& fp)
{
    const int p = peakIndex (x, count);
    const double peak = std::abs (x[p]);
    double s2 = 0.0, a = 0.0, w = 0.0;
    int crossings = 0;
    for (int i = 0; i < count; ++i)
    {
        const double v = x[i];
        s2 += v * v;
        a += std::abs (v);
        w += i * v * v;
        if (i > 0 && ((x[i - 1] > 0.0f && x[i] < 0.0f) || (x[i - 1] < 0.0f && x[i] > 0.0f)))
            ++crossings;
    }
    const double e = count;
    const double rms = std::sqrt (s2 / e);

    // The peak's position as a fraction of the segment: sample 441 of 4410 gives 0.1.
    fp.attackTimeMs = (float) std::min (1.0, p / e);
    fp.crestFactor = rms > 0.0001 ? (float) std::min (1.0, (peak / rms) / 12.0) : 0.0f;
    fp.zeroCrossingRate = (float) std::min (1.0, 2.0 * crossings / e);

    // With so few samples after the peak, the decay takes a middle value.
    if (count - p <= 10)
    {
        fp.decayFactor = 0.5f;
    }
    else
    {
        const int mid = p + (count - p) / 2;
        double e1 = 0.0, e2 = 0.0;
        for (int i = p; i < mid; ++i)
            e1 += (double) x[i] * x[i];
        for (int i = mid; i < count; ++i)
            e2 += (double) x[i] * x[i];
        // Compares the energy of both halves after the peak: 4 then 1 gives 0.75, and a louder
        // second half is held at 0.
        fp.decayFactor = e1 > 0.0001 ? (float) juce::jlimit (0.0, 1.0, (e1 - e2) / e1) : 0.0f;
    }

    fp.temporalCentroid = s2 > 0.0001 ? (float) juce::jlimit (0.0, 1.0, w / (e * s2)) : 0.5f;
    fp.transientStrength = a / e > 0.0001 ? (float) std::min (1.0, peak / (3.0 * a / e)) : 0.0f;
}
} // namespace

std::optional<HitFingerprint> ofSegment (BandSpectrum& spectrum, const juce::AudioBuffer<float>& source,
                                         double sampleRate, Segment segment)
{
    const int total = source.getNumSamples();
    if (source.getNumChannels() == 0 || segment.length < minSegmentSamples || segment.start < 0
        || segment.start + segment.length > total)
        return std::nullopt;

    const auto* x = source.getReadPointer (0);
    HitFingerprint fp;

    const int peak = segment.start + peakIndex (x + segment.start, segment.length);
    // Centres the window on the peak, then shifts it inside the source: with 10000 samples, a peak
    // at 9500 starts it at 7952 instead of 8476.
    const int windowStart = std::max (0, std::min (total - BandSpectrum::fftSize, std::max (0, peak - BandSpectrum::fftSize / 2)));
    const int windowLength = std::min (total - windowStart, BandSpectrum::fftSize);
    const auto raw = spectrum.bandValues (x + windowStart, windowLength, sampleRate);
    // The lower bound keeps silence from dividing by zero.
    const float strongest = std::max (0.0001f, *std::max_element (raw.begin(), raw.end()));
    for (size_t k = 0; k < raw.size(); ++k)
        fp.bandEnergies[k] = raw[k] / strongest;

    measureTemporal (x + segment.start, segment.length, fp);
    return fp;
}

juce::Range<int> trainingSlice (float stepStartSeconds, float stepDuration, double sampleRate, int numSamples)
{
    const int n = (int) (std::min (stepDuration * 1000.0f, 50.0f) * 0.001 * sampleRate);
    int start = (int) (stepStartSeconds * sampleRate) - n / 2;
    // Near the beginning the slice moves right instead of shrinking: 2400 samples at step 0 become
    // [0, 2400).
    if (start < 1)
        start = 0;
    const int end = std::min (start + n, numSamples);
    return { start, std::max (start, end) };
}

} // namespace stepFingerprint

} // namespace tx5
