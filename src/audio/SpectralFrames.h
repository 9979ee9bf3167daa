#pragma once

#include "audio/DrumSliceOptions.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace tx5
{

/** Frame length for the options: the next power of two of max(fftSize, 32). */
int frameLengthFor (const DrumSliceOptions& options) noexcept;

/** Hop for the options: max(1, hopSize). */
int hopFor (const DrumSliceOptions& options) noexcept;

/** The signal with half a frame of mirrored padding on each side: the left side repeats the first sample,
    the right side does not repeat the last. Indices are clamped, so short inputs repeat their edges. An
    empty input gives an empty result. */
std::vector<float> makeReflectPadded (const float* samples, int numSamples, int halfFrame);

/** Windowed, centred short-time spectra of one mono signal. Frame f is centred on sample f * hop. */
class SpectralFrames
{
public:
    SpectralFrames (const float* samples, int numSamples, const DrumSliceOptions& options);

    int getFrameLength() const noexcept { return frameLength_; }
    int getHop() const noexcept { return hop_; }
    int getNumFrames() const noexcept { return numFrames_; }
    int getNumBins() const noexcept { return frameLength_ / 2 + 1; }

    /** Power spectrum (re^2 + im^2) of frame f into getNumBins() values. */
    void computePower (int frame, float* bins);

    /** Magnitude spectrum of frame f into getNumBins() values. */
    void computeMagnitude (int frame, float* bins);

private:
    void transformFrame (int frame);

    int frameLength_ = 0;
    int hop_ = 1;
    int numFrames_ = 0;
    std::vector<float> window_;
    std::vector<float> padded_;
    std::vector<float> work_;
    juce::dsp::FFT fft_;
};

} // namespace tx5
