/*
 * Rebuilds the target's tonal balance from noise. The target is passed through a row of band-pass
 * filters to get one relative level per band, and each variation filters fresh noise through the
 * same bands and sums them with those levels as gains. Measuring and synthesis share the filter
 * design and sample rate, which makes the levels usable as gains. The target's overall loudness
 * and its course over time are not carried over.
 */
#include "variation/SpectralCloneEngine.h"

#include "variation/PeakGuard.h"
#include "variation/SynthesisSupport.h"

#include <cmath>

namespace tx5
{

SpectralCloneEngine::SpectralCloneEngine()
    : bandCentres_ { 120.0f, 200.0f, 330.0f, 550.0f, 900.0f, 1500.0f, 2500.0f, 4000.0f }
{
}

void SpectralCloneEngine::setTarget (const juce::AudioBuffer<float>& target, double sampleRate)
{
    target_.makeCopyOf (target);
    sampleRate_ = sampleRate;
}

// At a rate of 8000 Hz the limit is 3600, so the 4000 Hz centre moves there while the lower
// centres stay.
juce::dsp::IIR::Coefficients<float>::Ptr SpectralCloneEngine::bandFilter (float centre) const
{
    return juce::dsp::IIR::Coefficients<float>::makeBandPass (
        sampleRate_, (float) synthesis::belowNyquist (centre, sampleRate_), 1.0f);
}

// Filters a new copy of the input for each band and pools all channels into one RMS. Dividing by
// the mean makes the result independent of loudness: with one band at 0.8 and seven at 0.1 the
// mean is 0.1875, giving 4.27 and 0.53.
std::vector<float> SpectralCloneEngine::measureBandProfile (const juce::AudioBuffer<float>& buffer) const
{
    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();
    if (n == 0)
        return std::vector<float> (bandCentres_.size(), 1.0f);

    std::vector<float> energies;
    for (const auto centre : bandCentres_)
    {
        juce::AudioBuffer<float> band;
        band.makeCopyOf (buffer);
        synthesis::filterChannels (band, bandFilter (centre));
        double sum = 0.0;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                sum += (double) band.getSample (c, i) * band.getSample (c, i);
        // The floor keeps the mean above zero, so a silent input yields an even profile of 1.
        energies.push_back (std::max (0.0001f, (float) std::sqrt (sum / std::max (channels * n, 1))));
    }

    float total = 0.0f;
    for (const auto e : energies)
        total += e;
    const auto mean = total / (float) energies.size();
    if (mean > 0.0f)
        for (auto& e : energies)
            e /= mean;
    return energies;
}

std::vector<juce::AudioBuffer<float>> SpectralCloneEngine::generate (int count, std::optional<float>, std::optional<float>)
{
    // Without a target this still makes one channel of one sample, with an even profile.
    const auto length = std::max (target_.getNumSamples(), 1);
    const auto channels = std::max (target_.getNumChannels(), 1);
    const auto profile = measureBandProfile (target_);
    // Capturing by reference works because the variations are made before this call returns. The
    // profile is measured once and shared by the batch.
    return synthesis::generateVariations (count, cancelFlag_, [&] (int, std::mt19937& generator)
    {
        std::vector<juce::AudioBuffer<float>> bands;
        for (const auto centre : bandCentres_)
        {
            juce::AudioBuffer<float> band (channels, length);
            // The noise of all bands is drawn before the first gain, so changing this order
            // changes how the generator's sequence is used.
            synthesis::fillWithNoise (band, generator);
            synthesis::filterChannels (band, bandFilter (centre));
            bands.push_back (std::move (band));
        }

        juce::AudioBuffer<float> out (channels, length);
        out.clear();
        for (size_t b = 0; b < bands.size(); ++b)
        {
            const auto u = synthesis::unitFloat (generator);
            // The jitter factor lies between 0.85 and 1.15 and is drawn once per band, so all
            // channels share it.
            const auto gain = (0.85f + 0.3f * u) * (b < profile.size() ? profile[b] : 1.0f);
            for (int c = 0; c < channels; ++c)
                out.addFrom (c, 0, bands[b], c, 0, length, gain);
        }
        guardPeak (out, 0.8f);
        return out;
    });
}

} // namespace tx5
