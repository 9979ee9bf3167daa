/*
 * Lowers a clip's rate by a whole factor: lengths are divided by it, read positions multiplied by
 * it, and reads go through a scratch buffer that is kept between calls.
 */
#include "analysis/tempo/LteAudioReader.h"

#include <algorithm>
#include <cmath>

namespace tx5::LTE
{

DecimatingLteAudioReader::DecimatingLteAudioReader (const LteAudioReader& wrapped)
    : wrapped_ (wrapped), factor_ (factorFor (wrapped.getSampleRate()))
{
}

int DecimatingLteAudioReader::factorFor (double sampleRate)
{
    // 44100 Hz gives ceil (1.8375) = 2, hence 22050 Hz; rates up to 24000 Hz give 1.
    return std::max (1, (int) std::ceil (sampleRate / 24000.0));
}

double DecimatingLteAudioReader::getSampleRate() const
{
    return wrapped_.getSampleRate() / factor_;
}

std::int64_t DecimatingLteAudioReader::getNumSamples() const
{
    return wrapped_.getNumSamples() / factor_;
}

void DecimatingLteAudioReader::readFloats (float* destination, std::int64_t start, std::int64_t count) const
{
    if (count <= 0)
        return;
    if (factor_ == 1)
    {
        wrapped_.readFloats (destination, start, count);
        return;
    }

    const auto wide = count * factor_;
    if ((std::int64_t) scratch_.size() < wide)
        scratch_.resize ((size_t) wide, 0.0f);
    // With factor 2, start 10 and count 3, samples 20 to 25 are read and 20, 22 and 24 kept.
    wrapped_.readFloats (scratch_.data(), start * factor_, wide);
    for (std::int64_t i = 0; i < count; ++i)
        destination[i] = scratch_[(size_t) (i * factor_)];
}

} // namespace tx5::LTE
