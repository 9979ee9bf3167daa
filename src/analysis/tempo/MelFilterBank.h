#pragma once

#include <vector>

namespace tx5
{

/** Slaney mel scale (linear below 1 kHz, logarithmic above). */
double hzToSlaneyMel (double hz);
double slaneyMelToHz (double mel);

/** A triangular Slaney mel filter bank with area normalisation: one row of frameLength / 2 + 1 weights
    per band, covering minHz to maxHz. */
std::vector<std::vector<float>> buildMelFilterBank (double sampleRate, int frameLength, int numBands, float minHz,
                                                    float maxHz);

/** The non-zero span of each row of a filter bank, applied as a sparse product. */
class SparseFilterBank
{
public:
    explicit SparseFilterBank (const std::vector<std::vector<float>>& rows);

    int getNumBands() const noexcept { return (int) bands_.size(); }

    /** out[b] = sum over k of weight[b][k] * spectrum[k], accumulated in double in bin order. */
    void apply (const float* spectrum, float* out) const noexcept;

private:
    struct Band
    {
        int firstBin = 0;
        std::vector<float> weights;
    };

    std::vector<Band> bands_;
};

} // namespace tx5
