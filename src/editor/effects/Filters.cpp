/*
 * Implements one resonant biquad shared by the high-pass and low-pass effects, which differ in the
 * kind and cutoff range given to the constructor. Cutoff and resonance are clamped, stored and
 * turned into new coefficients at once, so processing just runs the filter when the effect is
 * enabled.
 */
#include "editor/effects/Filters.h"

namespace tx5::tx4juce
{

PassFilterProcessor::PassFilterProcessor (Kind kind, float defaultCutoff, float minCutoff, float maxCutoff)
    : kind_ (kind), minCutoff_ (minCutoff), maxCutoff_ (maxCutoff), cutoff_ (defaultCutoff)
{
}

void PassFilterProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate_ = spec.sampleRate;
    filter_.prepare ((int) spec.numChannels);
    rebuild();
    // Clears what the filter remembers of earlier audio, so a run at the new rate starts from
    // silence.
    filter_.reset();
}

void PassFilterProcessor::process (juce::AudioBuffer<float>& buffer)
{
    processRealtime (buffer);
}

void PassFilterProcessor::processRealtime (juce::AudioBuffer<float>& buffer) noexcept
{
    if (isEnabled())
        filter_.process (buffer);
}

void PassFilterProcessor::reset()
{
    filter_.reset();
}

void PassFilterProcessor::setParameter (const juce::String& parameterId, float value)
{
    if (parameterId == "cutoff")
    {
        cutoff_ = juce::jlimit (minCutoff_, maxCutoff_, value);
        rebuild();
    }
    else if (parameterId == "resonance")
    {
        resonance_ = juce::jlimit (0.0f, 0.9f, value);
        rebuild();
    }
    else if (parameterId == "gain")
    {
        // No rebuild here, as the coefficients do not depend on the gain.
        gainDb_ = juce::jlimit (-12.0f, 12.0f, value);
    }
}

float PassFilterProcessor::getParameter (const juce::String& parameterId) const
{
    if (parameterId == "cutoff")
        return cutoff_;
    if (parameterId == "resonance")
        return resonance_;
    if (parameterId == "gain")
        return gainDb_;
    return 0.0f;
}

void PassFilterProcessor::rebuild()
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto frequency = designFrequency (cutoff_, sampleRate_);
    // Resonance 0 to 0.9 gives a Q of 0.1 to 1. The offset keeps Q above zero, by which JUCE's
    // designs divide.
    const auto q = resonance_ + 0.1f;
    filter_.setCoefficients (kind_ == Kind::highPass ? Coefficients::makeHighPass (sampleRate_, frequency, q)
                                                     : Coefficients::makeLowPass (sampleRate_, frequency, q));
}

} // namespace tx5::tx4juce
