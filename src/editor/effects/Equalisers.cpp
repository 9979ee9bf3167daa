/*
 * Runs fixed banks of biquads over a buffer for a three-band and a six-band equaliser. Setting a
 * parameter stores a value, and rebuild then computes the coefficients of the whole bank from the
 * stored values. prepare sizes the filters for the channel count and rebuilds for the new rate,
 * while process and processRealtime share one path that only filters. rebuild allocates JUCE
 * coefficient objects, so it has no place in the audio path.
 */
#include "editor/effects/Equalisers.h"

namespace tx5::tx4juce
{
namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

// Each band works in place on the output of the one before, so the bands are in series and their
// gains in dB add up where they overlap.
template <typename Bands>
void processBands (Bands& bands, juce::AudioBuffer<float>& buffer) noexcept
{
    for (auto& band : bands)
        band.process (buffer);
}

template <typename Bands>
void prepareBands (Bands& bands, const juce::dsp::ProcessSpec& spec)
{
    for (auto& band : bands)
        band.prepare ((int) spec.numChannels);
}

template <typename Bands>
void resetBands (Bands& bands) noexcept
{
    for (auto& band : bands)
        band.reset();
}

// The three id tables share one order, that of EQ6Processor::peaks_, so an index found in one of
// them is the index of the peak to change: mid2_q is entry 2 and sets peaks_[2].q.
constexpr const char* peakGainIds[] = { "low_mid_gain", "mid1_gain", "mid2_gain", "high_mid_gain" };
constexpr const char* peakFrequencyIds[] = { "low_mid_freq", "mid1_freq", "mid2_freq", "high_mid_freq" };
constexpr const char* peakQIds[] = { "low_mid_q", "mid1_q", "mid2_q", "high_mid_q" };
} // namespace

//==============================================================================
EQProcessor::EQProcessor()
{
    // Fills the bands from the default rate and the 0 dB gains, before any prepare.
    rebuild();
}

void EQProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate_ = spec.sampleRate;
    prepareBands (bands_, spec);
    // Must follow the store of sampleRate_, on which the coefficients depend: kept from 44100 Hz,
    // the 1 kHz peak would sit near 1088 Hz at 48000 Hz.
    rebuild();
}

void EQProcessor::process (juce::AudioBuffer<float>& buffer)
{
    processRealtime (buffer);
}

void EQProcessor::processRealtime (juce::AudioBuffer<float>& buffer) noexcept
{
    if (isEnabled())
        processBands (bands_, buffer);
}

void EQProcessor::reset()
{
    resetBands (bands_);
}

void EQProcessor::setParameter (const juce::String& parameterId, float value)
{
    if (parameterId == "low_gain")
        lowGainDb_ = value;
    else if (parameterId == "mid_gain")
        midGainDb_ = value;
    else if (parameterId == "high_gain")
        highGainDb_ = value;
    else
        return;
    rebuild();
}

float EQProcessor::getParameter (const juce::String& parameterId) const
{
    if (parameterId == "low_gain")
        return lowGainDb_;
    if (parameterId == "mid_gain")
        return midGainDb_;
    if (parameterId == "high_gain")
        return highGainDb_;
    return 0.0f;
}

void EQProcessor::rebuild()
{
    // JUCE's shelf and peak designs take linear factors, not dB; 0 dB gives 1, which leaves a band
    // flat.
    bands_[0].setCoefficients (Coefficients::makeLowShelf (sampleRate_, designFrequency (200.0f, sampleRate_), 0.7f,
                                                           decibelsToGain (lowGainDb_)));
    bands_[1].setCoefficients (Coefficients::makePeakFilter (sampleRate_, designFrequency (1000.0f, sampleRate_),
                                                             1.0f, decibelsToGain (midGainDb_)));
    bands_[2].setCoefficients (Coefficients::makeHighShelf (sampleRate_, designFrequency (5000.0f, sampleRate_),
                                                            0.7f, decibelsToGain (highGainDb_)));
}

//==============================================================================
void EQ6Processor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate_ = spec.sampleRate;
    prepareBands (bands_, spec);
    rebuild();
}

void EQ6Processor::process (juce::AudioBuffer<float>& buffer)
{
    processRealtime (buffer);
}

void EQ6Processor::processRealtime (juce::AudioBuffer<float>& buffer) noexcept
{
    if (isEnabled())
        processBands (bands_, buffer);
}

void EQ6Processor::reset()
{
    resetBands (bands_);
}

void EQ6Processor::setParameter (const juce::String& parameterId, float value)
{
    // Both clamped forms are made before the id is known, and at most one is stored: 30 becomes 24
    // for mid1_gain and 10 for mid1_q.
    const auto gain = juce::jlimit (-24.0f, 24.0f, value);
    const auto q = juce::jlimit (0.1f, 10.0f, value);
    // On success band holds the index found. On failure it is left at 4, and the next call starts
    // again from 0.
    auto matches = [&parameterId] (const char* const* ids, size_t& band)
    {
        for (band = 0; band < 4; ++band)
            if (parameterId == ids[band])
                return true;
        return false;
    };

    // Used as an index only where matches has succeeded, so it is 0 to 3 there. A frequency is
    // held to the limits of its own peak: 50 becomes 80 for low_mid_freq and 500 for mid2_freq.
    size_t band = 0;
    if (parameterId == "low_gain")
        lowGainDb_ = gain;
    else if (matches (peakGainIds, band))
        peaks_[band].gainDb = gain;
    else if (matches (peakFrequencyIds, band))
        peaks_[band].frequency = juce::jlimit (peaks_[band].minFrequency, peaks_[band].maxFrequency, value);
    else if (matches (peakQIds, band))
        peaks_[band].q = q;
    else if (parameterId == "high_gain")
        highGainDb_ = gain;

    // Every call rebuilds, an unknown id too.
    rebuild();
}

float EQ6Processor::getParameter (const juce::String& parameterId) const
{
    if (parameterId == "low_gain")
        return lowGainDb_;
    for (size_t band = 0; band < 4; ++band)
    {
        if (parameterId == peakGainIds[band])
            return peaks_[band].gainDb;
        if (parameterId == peakFrequencyIds[band])
            return peaks_[band].frequency;
        if (parameterId == peakQIds[band])
            return peaks_[band].q;
    }
    if (parameterId == "high_gain")
        return highGainDb_;
    return 0.0f;
}

void EQ6Processor::rebuild()
{
    // Without a positive rate the bands keep what they had, and the stored values wait for the
    // next rebuild.
    if (sampleRate_ <= 0.0)
        return;
    bands_[0].setCoefficients (Coefficients::makeLowShelf (sampleRate_, designFrequency (80.0f, sampleRate_), 0.707f,
                                                           decibelsToGain (lowGainDb_)));
    for (size_t band = 0; band < peaks_.size(); ++band)
    {
        const auto& peak = peaks_[band];
        // Band 0 is the low shelf, so peak 0 goes to band 1 and peak 3 to band 4, which leaves 5
        // for the high shelf.
        bands_[band + 1].setCoefficients (Coefficients::makePeakFilter (
            sampleRate_, designFrequency (peak.frequency, sampleRate_), peak.q, decibelsToGain (peak.gainDb)));
    }
    bands_[5].setCoefficients (Coefficients::makeHighShelf (sampleRate_, designFrequency (8000.0f, sampleRate_),
                                                            0.707f, decibelsToGain (highGainDb_)));
}

} // namespace tx5::tx4juce
