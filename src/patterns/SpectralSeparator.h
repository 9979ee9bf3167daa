#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace tx5
{

/** Splits a drum loop into five frequency bands by masking its short-time Fourier transform. The transform of
    the whole loop is kept, so a change of the crossovers re-splits it without a new analysis. The cache is
    reused for any input of the cached rate and shape, without comparing the audio: one separator per loop.
    Message thread; no lock. */
class SpectralSeparator
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int hopSize = 1024;
    static constexpr int numBands = 5;
    static constexpr int minimumFftSamples = 256;

    /** Frames that start before the loop, so its first samples get the overlap of every later one. */
    static constexpr int leadFrames = fftSize / hopSize - 1;

    /** Band edges in Hz, lowest first. */
    struct Crossovers
    {
        float lowToMidLow = 150.0f;
        float midLowToMid = 500.0f;
        float midToMidHigh = 2000.0f;
        float midHighToHigh = 6000.0f;
    };

    struct Result
    {
        std::array<juce::AudioBuffer<float>, numBands> bands; // lowest first, each of the input's shape
        double sampleRate = 44100.0;
        bool success = false;
        juce::String errorMessage;
    };

    SpectralSeparator();

    /** From the cache when it holds an input of the same rate and shape; inputs under 256 samples become five
        copies at 0.2. */
    Result separate (const juce::AudioBuffer<float>& input, double sampleRate, const Crossovers& crossovers);
    Result separateFromCache (const Crossovers& crossovers);

    bool cacheSpectrum (const juce::AudioBuffer<float>& input, double sampleRate);
    void clearCache();

    bool isCacheValid() const noexcept { return cacheValid_; }
    int getCachedFrames() const noexcept { return cachedFrames_; }

    /** Memory the cached spectrum takes. */
    size_t getCacheBytes() const noexcept;

    /** The transform bin of a frequency: nearest, halves away from zero, clamped to 0..fftSize / 2. */
    static int binOf (float frequency, double sampleRate);

private:
    juce::dsp::FFT fft_ { fftOrder };
    std::vector<float> window_;
    std::vector<float> frame_;
    std::vector<std::vector<std::vector<float>>> cache_; // channel, frame, fftSize * 2 floats
    double cachedSampleRate_ = 0.0;
    int cachedChannels_ = 0;
    int cachedSamples_ = 0;
    int cachedFrames_ = 0;
    bool cacheValid_ = false;
};

} // namespace tx5
