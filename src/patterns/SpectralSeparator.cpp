/*
 * Splits audio into bands by masking the bins of overlapping windowed FFT frames and adding the
 * inverse transforms back together. The forward transforms are the part that doesn't depend on the
 * crossovers, so cacheSpectrum stores them and separateFromCache can repeat the split for new
 * crossovers without them. separate chooses between the cache, a new analysis and a plain copy for
 * short input. Analysis and resynthesis share the scratch buffer frame_, so calls on one object
 * must not overlap.
 */
#include "patterns/SpectralSeparator.h"

#include <cmath>

namespace tx5
{

namespace
{
constexpr int frameFloats = SpectralSeparator::fftSize * 2; // the transform works in place over twice its size
constexpr int nyquistBin = SpectralSeparator::fftSize / 2;
constexpr float overlapWeight = 0.5f; // four overlapping frames of w^2 sum to 1.5: the bands sum to 0.75 x

void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[SpectralSeparator] " + text);
}

/** Start of frame f of the cache: the first frames begin before the input. */
int frameStart (int frame)
{
    // Frame leadFrames starts at sample 0 and frame 0 at -leadFrames * hopSize, so the first
    // samples also lie under overlapping windows.
    return (frame - SpectralSeparator::leadFrames) * SpectralSeparator::hopSize;
}
} // namespace

SpectralSeparator::SpectralSeparator() : window_ ((size_t) fftSize), frame_ ((size_t) frameFloats, 0.0f)
{
    // Periodic Hann.
    for (int i = 0; i < fftSize; ++i)
        window_[(size_t) i] =
            0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) fftSize);
    log ("Initialized with FFT size: " + juce::String (fftSize) + ", hop size: " + juce::String (hopSize));
}

int SpectralSeparator::binOf (float frequency, double sampleRate)
{
    const auto bin = std::lround ((double) frequency * fftSize / sampleRate);
    // A frequency at half the rate lands on nyquistBin and higher ones are held there: with a
    // 20000 Hz crossover at a rate of 32000, the top band is empty.
    return (int) juce::jlimit (0L, (long) nyquistBin, bin);
}

size_t SpectralSeparator::getCacheBytes() const noexcept
{
    // Counts the stored floats only, not the overhead of the nested vectors.
    return (size_t) cachedChannels_ * (size_t) cachedFrames_ * (size_t) frameFloats * sizeof (float);
}

SpectralSeparator::Result SpectralSeparator::separate (const juce::AudioBuffer<float>& input, double sampleRate,
                                                       const Crossovers& crossovers)
{
    // The match is by rate, channel count and length, not by the samples, so one separator is
    // meant to serve one source buffer.
    if (cacheValid_ && cachedSampleRate_ == sampleRate && cachedChannels_ == input.getNumChannels()
        && cachedSamples_ == input.getNumSamples())
    {
        log ("Using cached spectrum for instant separation");
        return separateFromCache (crossovers);
    }

    Result result;
    result.sampleRate = sampleRate;
    if (input.getNumSamples() == 0 || input.getNumChannels() == 0)
    {
        result.errorMessage = "Input buffer is empty";
        log ("ERROR: Empty input buffer");
        return result;
    }

    if (input.getNumSamples() >= minimumFftSamples)
    {
        if (cacheSpectrum (input, sampleRate))
            return separateFromCache (crossovers);
        result.errorMessage = "Failed to cache spectrum";
        return result;
    }

    log ("Sample too short for FFT, copying to all bands");
    for (auto& band : result.bands)
    {
        band.makeCopyOf (input);
        // Each band gets the same full-range copy, and the crossovers have no effect: a peak of
        // 0.5 becomes 0.1 in each of the five.
        band.applyGain (1.0f / numBands); // the bands still sum to the input
    }
    result.success = true;
    return result;
}

bool SpectralSeparator::cacheSpectrum (const juce::AudioBuffer<float>& input, double sampleRate)
{
    const auto channels = input.getNumChannels();
    const auto samples = input.getNumSamples();
    if (samples == 0 || channels == 0)
    {
        log ("ERROR: Empty input buffer");
        return false;
    }

    try
    {
        // Rounds up so that the last frame still starts inside the input: 2 * hopSize + 1 samples
        // give 3 frames plus the lead, the last one starting on the final sample.
        const auto frames = (samples + hopSize - 1) / hopSize + leadFrames;
        cache_.assign ((size_t) channels,
                       std::vector<std::vector<float>> ((size_t) frames, std::vector<float> ((size_t) frameFloats)));

        for (int c = 0; c < channels; ++c)
        {
            const auto* x = input.getReadPointer (c);
            for (int f = 0; f < frames; ++f)
            {
                const auto s = frameStart (f);
                std::fill (frame_.begin(), frame_.end(), 0.0f);
                // For a frame that starts before the input, i begins at -s, which reads x[0].
                // Positions outside the input keep the zeros from the fill.
                for (int i = juce::jmax (0, -s); i < fftSize && s + i < samples; ++i)
                    frame_[(size_t) i] = window_[(size_t) i] * x[s + i];
                // Passing true skips the negative frequencies, which the real-only inverse doesn't
                // need.
                fft_.performRealOnlyForwardTransform (frame_.data(), true);
                std::copy (frame_.begin(), frame_.end(), cache_[(size_t) c][(size_t) f].begin());
            }
        }

        cachedSampleRate_ = sampleRate;
        cachedChannels_ = channels;
        cachedSamples_ = samples;
        cachedFrames_ = frames;
        // Set after the data and its description are complete; an exception goes through
        // clearCache, so a half-filled cache is never used.
        cacheValid_ = true;
        log ("=== SPECTRUM CACHED SUCCESSFULLY ===");
        return true;
    }
    catch (const std::exception& e)
    {
        log ("ERROR caching spectrum: " + juce::String (e.what()));
        clearCache();
        return false;
    }
}

SpectralSeparator::Result SpectralSeparator::separateFromCache (const Crossovers& crossovers)
{
    Result result;
    if (! cacheValid_)
    {
        result.errorMessage = "No valid spectrum cache";
        log ("ERROR: No valid cache for separateFromCache()");
        return result;
    }
    result.sampleRate = cachedSampleRate_;

    try
    {
        // Neighbouring entries bound one band, with the lower bin included and the upper one left
        // out, so in ascending order no bin falls into two bands.
        const std::array<int, numBands + 1> edges { 0,
                                                    binOf (crossovers.lowToMidLow, cachedSampleRate_),
                                                    binOf (crossovers.midLowToMid, cachedSampleRate_),
                                                    binOf (crossovers.midToMidHigh, cachedSampleRate_),
                                                    binOf (crossovers.midHighToHigh, cachedSampleRate_),
                                                    nyquistBin };

        for (auto& band : result.bands)
        {
            band.setSize (cachedChannels_, cachedSamples_);
            band.clear();
        }

        for (int c = 0; c < cachedChannels_; ++c)
        {
            for (int f = 0; f < cachedFrames_ && frameStart (f) < cachedSamples_; ++f)
            {
                const auto s = frameStart (f);
                const auto& spectrum = cache_[(size_t) c][(size_t) f];
                const auto first = juce::jmax (0, -s);
                const auto last = juce::jmin (fftSize, cachedSamples_ - s);

                for (int b = 0; b < numBands; ++b)
                {
                    const auto low = edges[(size_t) b];
                    const auto high = edges[(size_t) b + 1]; // out of order: an empty band
                    if (high <= low)
                        continue;

                    // Must be cleared for each band, since the inverse transform has overwritten
                    // the buffer with samples.
                    std::fill (frame_.begin(), frame_.end(), 0.0f);
                    // Each bin takes two floats, real and imaginary: bins 10 to 19 are floats 20
                    // to 39.
                    std::copy (spectrum.begin() + 2 * low, spectrum.begin() + 2 * high, frame_.begin() + 2 * low);
                    fft_.performRealOnlyInverseTransform (frame_.data());

                    auto* out = result.bands[(size_t) b].getWritePointer (c);
                    // The window is applied a second time to fade the frame edges that masking
                    // disturbs. Adding relies on the bands having been cleared, and first and last
                    // keep s + n inside the output.
                    for (int n = first; n < last; ++n)
                        out[s + n] += overlapWeight * window_[(size_t) n] * frame_[(size_t) n];
                }
            }
        }

        result.success = true;
        log ("=== SEPARATION FROM CACHE COMPLETE ===");
    }
    catch (const std::exception& e)
    {
        // The bands may be partly filled at this point, so callers have to check success before
        // using them.
        result.success = false;
        result.errorMessage = "Exception: " + juce::String (e.what());
        log ("ERROR: " + result.errorMessage);
    }
    return result;
}

void SpectralSeparator::clearCache()
{
    cache_.clear();
    cachedSampleRate_ = 0.0;
    cachedChannels_ = 0;
    cachedSamples_ = 0;
    cachedFrames_ = 0;
    cacheValid_ = false;
}

} // namespace tx5
