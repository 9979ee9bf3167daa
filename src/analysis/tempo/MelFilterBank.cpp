/*
 * Builds triangular mel bands as rows of weights over FFT bins and applies them to spectra. The
 * mel conversions place the band edges, buildMelFilterBank fills dense rows from them, and
 * SparseFilterBank keeps just the span of each row that matters, so that apply skips the zeros
 * around it.
 */
#include "analysis/tempo/MelFilterBank.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

namespace
{
// Slaney constants: 3 mels per 200 Hz below the break, 27 log steps per octave of 6.4 above it.
constexpr double breakMel = 14.999999999999998;
constexpr double linearMelPerHz = 0.015;
constexpr double linearHzPerMel = 66.66666666666669;
constexpr double melsPerLogStep = 14.54507850578556;
constexpr double logStepsPerMel = 0.06875177742094912;
constexpr double minimumSpan = 1e-12;
} // namespace

double hzToSlaneyMel (double hz)
{
    const auto f = std::max (hz, 0.0);
    // 500 Hz gives 7.5 mel and 6400 Hz about 42. At 1000 Hz the logarithm is 0, so the result is
    // exactly breakMel, which slaneyMelToHz sends back through its own logarithmic branch.
    if (f >= 1000.0)
        return breakMel + melsPerLogStep * std::log (f * 0.001);
    return f * linearMelPerHz;
}

double slaneyMelToHz (double mel)
{
    if (mel >= breakMel)
        return 1000.0 * std::exp ((mel - breakMel) * logStepsPerMel);
    return mel * linearHzPerMel;
}

std::vector<std::vector<float>> buildMelFilterBank (double sampleRate, int frameLength, int numBands, float minHz,
                                                    float maxHz)
{
    const auto numBins = frameLength / 2 + 1;
    std::vector<double> binHz ((size_t) numBins);
    for (int k = 0; k < numBins; ++k)
        binHz[(size_t) k] = k * sampleRate / frameLength;

    const auto melLow = hzToSlaneyMel (minHz);
    const auto melHigh = hzToSlaneyMel (maxHz);
    // Neighbouring bands share edges: band b rises from edge b to b + 1 and falls to b + 2. Three
    // bands from 0 to 800 Hz cover 12 mel in steps of 3, with edges near 0, 200, 400, 600 and 800
    // Hz.
    std::vector<double> edgeHz ((size_t) numBands + 2);
    for (int i = 0; i < numBands + 2; ++i)
        edgeHz[(size_t) i] = slaneyMelToHz (melLow + i * (melHigh - melLow) / (numBands + 1));

    std::vector<std::vector<float>> rows ((size_t) numBands, std::vector<float> ((size_t) numBins, 0.0f));
    for (int b = 0; b < numBands; ++b)
    {
        const auto lo = edgeHz[(size_t) b];
        const auto centre = edgeHz[(size_t) b + 1];
        const auto hi = edgeHz[(size_t) b + 2];
        // Scales the triangle to unit area over Hz: a band from 0 to 400 Hz peaks at 0.005. The
        // lower limit on the span avoids dividing by zero when edges coincide.
        const auto areaNorm = (float) (2.0 / std::max (hi - lo, minimumSpan));
        auto& row = rows[(size_t) b];
        for (int k = 0; k < numBins; ++k)
        {
            const auto f = binHz[(size_t) k];
            if (f < lo || f > hi)
                continue;
            const auto weight = f > centre ? (hi - f) / std::max (hi - centre, minimumSpan)
                                           : (f - lo) / std::max (centre - lo, minimumSpan);
            row[(size_t) k] = (float) std::max (weight, 0.0) * areaNorm;
        }
    }
    return rows;
}

SparseFilterBank::SparseFilterBank (const std::vector<std::vector<float>>& rows)
{
    bands_.reserve (rows.size());
    for (const auto& row : rows)
    {
        Band band;
        const auto first = std::find_if (row.begin(), row.end(), [] (float w) { return w != 0.0f; });
        if (first != row.end())
        {
            // The base of the reverse iterator lies one past the last non-zero weight. A row 0, 0,
            // 0.2, 0.5, 0 becomes firstBin 2 with the weights 0.2 and 0.5.
            const auto last = std::find_if (row.rbegin(), row.rend(), [] (float w) { return w != 0.0f; }).base();
            band.firstBin = (int) (first - row.begin());
            band.weights.assign (first, last);
        }
        // A row without weights, such as a band too narrow to contain a bin, is stored empty. This
        // keeps band indices equal to row indices, and apply writes 0 for it.
        bands_.push_back (std::move (band));
    }
}

void SparseFilterBank::apply (const float* spectrum, float* out) const noexcept
{
    for (size_t b = 0; b < bands_.size(); ++b)
    {
        const auto& band = bands_[b];
        const auto* bins = spectrum + band.firstBin;
        double sum = 0.0;
        for (size_t k = 0; k < band.weights.size(); ++k)
            sum += (double) band.weights[k] * (double) bins[k];
        out[b] = (float) sum;
    }
}

} // namespace tx5
