#pragma once

#include "analysis/tempo/LteAudioReader.h"
#include "analysis/tempo/LteRealFft.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tx5::LTE
{

/** log2 (y) from the bits of a positive float by a second-order fit of the mantissa; not exact:
    fastLog2 (1) is about 0.0054536. */
float fastLog2 (float y) noexcept;

/** The periodic Hann window of `length` points (so w[0] = 0), divided by its single-precision sum. */
std::vector<float> normalisedHann (int length);

/** The clip cut into frames of about 10 ms hops, read circularly: frame k covers the frameSize samples
    ending near (k + 1) x hop, so the first frames wrap around the clip's end. */
class FrameSource
{
public:
    explicit FrameSource (const LteAudioReader& audio);

    /** 2048 at 44.1 kHz, halved or doubled with every octave of rate, at least 2. */
    static int frameSizeFor (double sampleRate);

    double getSampleRate() const noexcept { return sampleRate_; }
    std::int64_t getNumSamples() const noexcept { return numSamples_; }
    int getFrameSize() const noexcept { return frameSize_; }
    int getFrameCount() const noexcept { return frameCount_; }
    double getHop() const noexcept { return hop_; }

    /** The first sample of frame k, in [0, numSamples). */
    std::int64_t getFrameStart (int k) const noexcept;

    /** Reads frame k into frameSize floats and applies the window; what a clip shorter than a frame
        cannot fill stays zero. */
    void read (int k, float* frame) const;

private:
    const LteAudioReader& audio_;
    double sampleRate_;
    std::int64_t numSamples_;
    int frameSize_;
    int frameCount_;
    double hop_;
    std::vector<float> window_;
};

/** Powers of the frameSize / 2 + 1 bins of a windowed frame. */
class PowerSpectrum
{
public:
    explicit PowerSpectrum (int frameSize);

    /** Transforms the frame in place and writes frameSize / 2 + 1 powers. */
    void compute (float* frame, float* powers) noexcept;

private:
    RealFft fft_;
};

struct MovingAverageSize
{
    int m = 0, h = 0, l = 0; // l = 2h + 1 window points, h = 2m + 1
};

/** The moving average that the onset function subtracts: about 0.23 s at 100 values per second. */
MovingAverageSize movingAverageSize (double odfFrameRate);

/** Subtracts 1.5 x the circular Hann-weighted moving average and floors at 0. */
void subtractMovingAverage (std::vector<float>& odf, double odfFrameRate);

/** The onset detection function: half-wave rectified flux of the log-compressed spectra, closing the circle
    from the last frame back to the first, less its moving average. One value per frame (one 0 for a clip of
    at most one frame). Calls `progress`, when set, with frames done / frames after every frame. */
std::vector<float> computeOnsetFunction (const FrameSource& frames, const std::function<void (double)>& progress);

/** Indices of the strict local maxima, with circular neighbours, ascending. */
std::vector<int> findOdfPeaks (const std::vector<float>& odf);

} // namespace tx5::LTE
