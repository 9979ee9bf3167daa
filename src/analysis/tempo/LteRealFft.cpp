#include "analysis/tempo/LteRealFft.h"

#include <algorithm>

namespace tx5::LTE
{

RealFft::RealFft (int size)
    : size_ (size), fft_ (juce::roundToInt (std::log2 (size))), work_ ((size_t) (2 * size), 0.0f)
{
    jassert (size >= 2 && juce::isPowerOfTwo (size));
}

void RealFft::forward (float* samples) noexcept
{
    std::copy (samples, samples + size_, work_.begin());
    fft_.performRealOnlyForwardTransform (work_.data(), true);

    // JUCE leaves X[0] ... X[size / 2] as interleaved complex numbers; the imaginary parts of X[0] and
    // X[size / 2] are zero, so X[size / 2] takes the place of Im X[0].
    std::copy (work_.begin(), work_.begin() + size_, samples);
    samples[1] = work_[(size_t) size_];
}

} // namespace tx5::LTE
