/*
 * Turns a mono signal into overlapping windowed spectra. The constructor pads the signal once and
 * prepares window and FFT; each power or magnitude request then transforms one frame into a shared
 * work buffer and reads the bins from there. Because that buffer is overwritten per call, one
 * object must not serve two threads at once.
 */
#include "audio/SpectralFrames.h"

#include "analysis/tempo/HannWindow.h"

#include <cmath>

namespace tx5
{

int frameLengthFor (const DrumSliceOptions& options) noexcept
{
    // For example, 1000 gives 1024, 1024 stays and 10 gives 32. The FFT needs a power of two.
    return juce::nextPowerOfTwo (juce::jmax (options.fftSize, 32));
}

int hopFor (const DrumSliceOptions& options) noexcept
{
    return juce::jmax (1, options.hopSize);
}

std::vector<float> makeReflectPadded (const float* samples, int numSamples, int halfFrame)
{
    // Without samples the clamp below would have no valid index.
    if (numSamples <= 0)
        return {};

    const auto clampIndex = [numSamples] (int index) { return juce::jlimit (0, numSamples - 1, index); };
    std::vector<float> padded ((size_t) numSamples + 2 * (size_t) halfFrame);
    // With samples a b c d and halfFrame 2, the result is b a | a b c d | c b.
    for (int j = 0; j < halfFrame; ++j)
        padded[(size_t) j] = samples[clampIndex (halfFrame - 1 - j)];
    std::copy (samples, samples + numSamples, padded.begin() + halfFrame);
    for (int m = 0; m < halfFrame; ++m)
        padded[(size_t) (halfFrame + numSamples + m)] = samples[clampIndex (numSamples - 2 - m)];
    return padded;
}

// The frame length and hop are declared first in the class, so they are set before the members
// built from them. 1000 samples at hop 256 give 4 frames; the last starts at 768 in the padded
// signal and still fits, as the padding adds one full frame length.
SpectralFrames::SpectralFrames (const float* samples, int numSamples, const DrumSliceOptions& options)
    : frameLength_ (frameLengthFor (options)),
      hop_ (hopFor (options)),
      window_ (makeSymmetricHann (frameLength_)),
      padded_ (makeReflectPadded (samples, numSamples, frameLength_ / 2)),
      work_ (2 * (size_t) frameLength_, 0.0f),
      fft_ (juce::roundToInt (std::log2 (frameLength_)))
{
    // An empty signal has nothing to mirror, so it has no frames at all.
    numFrames_ = numSamples > 0 ? numSamples / hop_ + 1 : 0;
}

void SpectralFrames::transformFrame (int frame)
{
    // The caller must keep frame within 0 to getNumFrames() - 1; nothing is checked here. Half a
    // frame of left padding makes this start put sample frame * hop at the centre.
    const auto* source = padded_.data() + (size_t) frame * (size_t) hop_;
    for (int i = 0; i < frameLength_; ++i)
        work_[(size_t) i] = source[i] * window_[(size_t) i];
    // The transform works in place on twice the frame length, so the upper part may still hold the
    // previous frame's output.
    std::fill (work_.begin() + frameLength_, work_.end(), 0.0f);
    // Only bins 0 ... N/2 are read; the mirrored half would be their conjugates.
    fft_.performRealOnlyForwardTransform (work_.data(), true);
}

void SpectralFrames::computePower (int frame, float* bins)
{
    transformFrame (frame);
    for (int k = 0; k < getNumBins(); ++k)
    {
        // Bins lie interleaved as real and imaginary parts: bin 3 is at 6 and 7.
        const auto re = work_[2 * (size_t) k];
        const auto im = work_[2 * (size_t) k + 1];
        bins[k] = re * re + im * im;
    }
}

void SpectralFrames::computeMagnitude (int frame, float* bins)
{
    transformFrame (frame);
    for (int k = 0; k < getNumBins(); ++k)
    {
        const auto re = work_[2 * (size_t) k];
        const auto im = work_[2 * (size_t) k + 1];
        bins[k] = std::sqrt (re * re + im * im);
    }
}

} // namespace tx5
