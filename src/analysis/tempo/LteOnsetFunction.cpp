/*
 * Turns a clip into a curve of onset strength and finds its peaks. FrameSource supplies windowed
 * frames, PowerSpectrum transforms each one, and computeOnsetFunction compares the compressed
 * spectra of neighbouring frames before it removes the local average. Frames, average and peak
 * search all treat the clip as a circle, so a loop's seam is handled like any other point.
 */
#include "analysis/tempo/LteOnsetFunction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tx5::LTE
{
namespace
{
    // Hops of 10 ms.
    constexpr double hopSeconds = 0.01;

    float rectifiedFlux (const std::vector<float>& to, const std::vector<float>& from)
    {
        auto sum = 0.0f;
        for (size_t j = 0; j < to.size(); ++j)
            sum += std::max (0.0f, to[j] - from[j]);
        return sum;
    }
} // namespace

float fastLog2 (float y) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &y, sizeof (bits));
    // The bias is 128, not 127, because the fit below yields about 1 for a mantissa of 1. For y =
    // 8 the exponent field is 130, so this is 2 and the result about 3.005.
    const auto exponent = (int) ((bits >> 23) & 0xffu) - 128;
    bits = (bits & ~(0xffu << 23)) | (127u << 23);
    float mantissa;
    std::memcpy (&mantissa, &bits, sizeof (mantissa));
    return (2.0f - 0.33582878f * mantissa) * mantissa - 0.6587176f + (float) exponent;
}

std::vector<float> normalisedHann (int length)
{
    std::vector<float> window ((size_t) std::max (length, 0));
    auto sum = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        window[(size_t) i] = (float) ((1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / length)) * 0.5);
        sum += window[(size_t) i];
    }
    // A window of length 1 is a single 0, so its sum is 0 and the division must be skipped.
    if (sum > 0.0f)
        for (auto& w : window)
            w /= sum;
    return window;
}

FrameSource::FrameSource (const LteAudioReader& audio)
    : audio_ (audio),
      sampleRate_ (audio.getSampleRate()),
      numSamples_ (std::max<std::int64_t> (0, audio.getNumSamples())),
      frameSize_ (frameSizeFor (sampleRate_))
{
    const auto n = (double) numSamples_;
    frameCount_ = (int) std::min (std::round (n / (hopSeconds * sampleRate_)), (double) std::numeric_limits<int>::max());

    // The hop uses the rate cut to a whole number, so frameCount hops span the clip exactly; a clip too
    // short for one hop at that rate gets a single hop of its whole length.
    const auto hops = std::round (n / (hopSeconds * std::trunc (sampleRate_)));
    hop_ = std::isfinite (hops) && hops >= 1.0 ? n / hops : n;
    window_ = normalisedHann (frameSize_);
}

int FrameSource::frameSizeFor (double sampleRate)
{
    // 22050 Hz gives -1 octave and 1024 samples; 48000 Hz rounds to 0 octaves and stays at 2048. A
    // rate of 0 gives a non-finite value, which also falls back to 2048.
    const auto octaves = std::round (std::log2 (sampleRate / 44100.0));
    return 1 << (int) juce::jlimit (1.0, 16.0, 11.0 + (std::isfinite (octaves) ? octaves : 0.0));
}

std::int64_t FrameSource::getFrameStart (int k) const noexcept
{
    if (numSamples_ == 0)
        return 0;
    // With a hop of 441 and 2048 samples per frame, frame 0 starts at -1607 and frame 4 at 157.
    // The remainder keeps the sign of a negative start, so the clip length is added below.
    const auto start = (std::int64_t) std::round (k * hop_ + std::trunc (hop_ - frameSize_)) % numSamples_;
    return start < 0 ? start + numSamples_ : start;
}

void FrameSource::read (int k, float* frame) const
{
    const auto size = (std::int64_t) frameSize_;
    std::int64_t filled = 0;
    if (numSamples_ > 0)
    {
        const auto start = getFrameStart (k);
        const auto tail = std::min (start + size, numSamples_) - start;
        audio_.readFloats (frame, start, tail);
        // The part past the clip's end comes from its beginning, at most once round. A 500-sample
        // clip read from 100 into 2048 floats gives a tail of 400 and a head of 500; the other
        // 1148 become zero.
        const auto head = std::min (size - tail, numSamples_);
        audio_.readFloats (frame + tail, 0, head);
        filled = tail + head;
    }
    std::fill (frame + filled, frame + size, 0.0f);
    for (int i = 0; i < frameSize_; ++i)
        frame[i] *= window_[(size_t) i];
}

PowerSpectrum::PowerSpectrum (int frameSize) : fft_ (frameSize)
{
}

void PowerSpectrum::compute (float* frame, float* powers) noexcept
{
    const auto half = fft_.getSize() / 2;
    fft_.forward (frame);
    powers[0] = frame[0] * frame[0];
    for (int j = 1; j < half; ++j)
        powers[j] = frame[2 * j] * frame[2 * j] + frame[2 * j + 1] * frame[2 * j + 1];
    powers[half] = frame[1] * frame[1];
}

MovingAverageSize movingAverageSize (double odfFrameRate)
{
    // A quarter of 0.2 s either side of the centre, widened twice.
    MovingAverageSize size;
    // 100 values per second give m = 5, h = 11 and l = 23.
    size.m = (int) std::round (juce::jlimit (0.0, 1000.0, odfFrameRate * 0.2 * 0.25));
    size.h = 2 * size.m + 1;
    size.l = 2 * size.h + 1;
    return size;
}

void subtractMovingAverage (std::vector<float>& odf, double odfFrameRate)
{
    const auto n = (int) odf.size();
    if (n == 0)
        return;
    const auto size = movingAverageSize (odfFrameRate);
    const auto weights = normalisedHann (size.l);
    // The average needs the unmodified values, also those the loop has already overwritten in odf.
    const auto raw = odf;
    for (int i = 0; i < n; ++i)
    {
        auto sum = 0.0f;
        // The double remainder brings indices into range even when the window is longer than the
        // curve: with n = 4, i = 0 and u = -11 it picks index 1.
        for (int u = -size.h; u <= size.h; ++u)
            sum += weights[(size_t) (u + size.h)] * raw[(size_t) (((i + u) % n + n) % n)];
        odf[(size_t) i] = std::max (0.0f, raw[(size_t) i] - 1.5f * sum);
    }
}

std::vector<float> computeOnsetFunction (const FrameSource& frames, const std::function<void (double)>& progress)
{
    const auto frameCount = frames.getFrameCount();
    const auto frameSize = frames.getFrameSize();
    const auto bins = (size_t) (frameSize / 2 + 1);

    std::vector<float> odf;
    odf.reserve ((size_t) std::max (frameCount, 1));
    if (frameCount <= 0)
    {
        odf.push_back (0.0f);
        return odf;
    }

    PowerSpectrum spectrum (frameSize);
    std::vector<float> frame ((size_t) frameSize), powers (bins), current (bins), previous (bins), first;
    for (int k = 0; k < frameCount; ++k)
    {
        frames.read (k, frame.data());
        spectrum.compute (frame.data(), powers.data());
        for (size_t j = 0; j < bins; ++j)
            current[j] = fastLog2 (1.0f + 100.0f * std::sqrt (powers[j]));

        // The first spectrum is kept to close the circle later. As frame 0 adds no value, odf[k]
        // measures the rise from frame k to frame k + 1.
        if (k == 0)
            first = current;
        else
            odf.push_back (rectifiedFlux (current, previous));
        std::swap (current, previous);

        if (progress)
            progress ((double) (k + 1) / frameCount);
    }
    // After the last swap, previous holds the final frame's spectrum. With a single frame it
    // equals first, so the flux is 0.
    odf.push_back (rectifiedFlux (first, previous));

    subtractMovingAverage (odf, frames.getSampleRate() / frames.getHop());
    return odf;
}

std::vector<int> findOdfPeaks (const std::vector<float>& odf)
{
    std::vector<int> peaks;
    const auto n = (int) odf.size();
    for (int i = 0; i < n; ++i)
    {
        const auto value = odf[(size_t) i];
        // A plateau yields no peak, nor does a curve of one value, which is its own neighbour.
        if (value > odf[(size_t) ((i + n - 1) % n)] && value > odf[(size_t) ((i + 1) % n)])
            peaks.push_back (i);
    }
    return peaks;
}

} // namespace tx5::LTE
