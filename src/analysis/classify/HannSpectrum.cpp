#include "analysis/classify/HannSpectrum.h"

#include "analysis/tempo/HannWindow.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <memory>

namespace tx5::detail
{

namespace
{
// FFT plans are costly to make, so each thread keeps one per order.
std::array<std::unique_ptr<juce::dsp::FFT>, 31>& threadPlans()
{
    thread_local std::array<std::unique_ptr<juce::dsp::FFT>, 31> plans;
    return plans;
}

// Plain, so reading it registers nothing: the first use of the plans registers their destructor under the
// loader's lock, which a thread that never made a plan must not take on its way out (the module may be
// unloading and waiting for it under that lock).
thread_local bool threadHasPlans = false;

const juce::dsp::FFT& fftOfOrder (int order)
{
    threadHasPlans = true;
    auto& plan = threadPlans()[(size_t) order];
    if (plan == nullptr)
        plan = std::make_unique<juce::dsp::FFT> (order);
    return *plan;
}

// The window of the last length asked for on this thread: hits come one at a time, and every measure
// of a hit windows the same length.
const std::vector<float>& hannWindow (int length)
{
    thread_local std::vector<float> window;
    if ((int) window.size() != length)
        window = makeSymmetricHann (length);
    return window;
}
} // namespace

void releaseThreadSpectrumCache()
{
    if (! threadHasPlans)
        return;
    for (auto& plan : threadPlans())
        plan.reset();
}

float HannSpectrum::magnitude (int bin) const
{
    return std::sqrt (power (bin));
}

HannSpectrum computeHannSpectrum (const float* samples, int numSamples)
{
    HannSpectrum spectrum;
    int order = 0;
    while ((1 << order) < numSamples)
        ++order;
    spectrum.fftSize = 1 << order;
    spectrum.data.assign ((size_t) (2 * spectrum.fftSize), 0.0f);

    const auto& window = hannWindow (numSamples);
    for (int i = 0; i < numSamples; ++i)
        spectrum.data[(size_t) i] = samples[i] * window[(size_t) i];

    if (order > 0)
        fftOfOrder (order).performRealOnlyForwardTransform (spectrum.data.data(), false);
    // With N = 1 the transform is the sample itself: bin 0 is already in place, imaginary part 0.
    return spectrum;
}

} // namespace tx5::detail
