/*
 * Controls level in place with three effects: a compressor and a limiter built on JUCE's own, and
 * a gate that scales down quiet samples. The whole-buffer process() of each forwards to
 * processRealtime(), so no effect here changes the buffer's length. Compressor and limiter keep
 * state per channel and record the prepared count, leaving channels beyond it untouched and doing
 * nothing before prepare(). The gate judges every sample by itself and covers all channels.
 * Parameter values live in members for getParameter(), with a copy passed on to the JUCE object
 * where there is one.
 */
#include "editor/effects/Dynamics.h"

#include "editor/EditorTrace.h"

namespace tx5::tx4juce
{
namespace
{
/** The first channels of the buffer that the prepared state covers. */
juce::dsp::AudioBlock<float> preparedChannels (juce::AudioBuffer<float>& buffer, int preparedChannelCount)
{
    // Refers to the buffer's samples without copying them, so work on the result changes the
    // buffer. With two channels prepared, a four-channel buffer yields its first two and a mono
    // buffer its one.
    juce::dsp::AudioBlock<float> block (buffer);
    return block.getSubsetChannelBlock (0, (size_t) std::min (buffer.getNumChannels(), preparedChannelCount));
}
} // namespace

//==============================================================================
CompressorProcessor::CompressorProcessor()
{
    // JUCE's compressor starts with defaults of its own. Handing over the members here makes
    // getParameter() agree with what is heard; prepare() does not do it again.
    compressor_.setThreshold (thresholdDb_);
    compressor_.setRatio (ratio_);
    compressor_.setAttack (attackMs_);
    compressor_.setRelease (releaseMs_);
}

void CompressorProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    compressor_.prepare (spec);
    preparedChannels_ = (int) spec.numChannels;
}

void CompressorProcessor::process (juce::AudioBuffer<float>& buffer)
{
    processRealtime (buffer);
}

void CompressorProcessor::processRealtime (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! isEnabled())
        return;
    // The compressor's envelope is stored per channel, so an index past the prepared count must
    // never reach it. Before prepare() the count is 0 and the loop does not run.
    const auto channels = std::min (buffer.getNumChannels(), preparedChannels_);
    for (int channel = 0; channel < channels; ++channel)
    {
        // Each channel follows its own envelope: a peak on the left does not turn down the right.
        auto* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[i] = compressor_.processSample (channel, samples[i]);
    }
}

void CompressorProcessor::reset()
{
    compressor_.reset();
}

void CompressorProcessor::setParameter (const juce::String& parameterId, float value)
{
    if (parameterId == "threshold")
    {
        // In dB, stored and passed on as given; no compressor parameter is clamped here, so the
        // caller must keep to sensible ranges.
        thresholdDb_ = value;
        compressor_.setThreshold (value);
    }
    else if (parameterId == "ratio")
    {
        // JUCE asserts that the ratio is at least 1; 1 means no compression.
        ratio_ = value;
        compressor_.setRatio (value);
    }
    else if (parameterId == "attack")
    {
        attackMs_ = value;
        compressor_.setAttack (value);
    }
    else if (parameterId == "release")
    {
        releaseMs_ = value;
        compressor_.setRelease (value);
    }
}

float CompressorProcessor::getParameter (const juce::String& parameterId) const
{
    if (parameterId == "threshold")
        return thresholdDb_;
    if (parameterId == "ratio")
        return ratio_;
    if (parameterId == "attack")
        return attackMs_;
    if (parameterId == "release")
        return releaseMs_;
    return 0.0f;
}

//==============================================================================
void LimiterProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    limiter_.prepare (spec);
    // The limiter has no constructor to hand over its defaults, so the stored ceiling and release
    // reach JUCE's object here, including values set before prepare().
    limiter_.setThreshold (ceilingDb_);
    limiter_.setRelease (releaseMs_);
    preparedChannels_ = (int) spec.numChannels;
}

void LimiterProcessor::process (juce::AudioBuffer<float>& buffer)
{
    processRealtime (buffer);
}

void LimiterProcessor::processRealtime (juce::AudioBuffer<float>& buffer) noexcept
{
    // JUCE's limiter has no channel state until prepared, so audio passes unchanged until then.
    if (! isEnabled() || preparedChannels_ == 0)
        return;
    // Limiting, gain and clipping all work on this block, so channels beyond the prepared count
    // get none of the three.
    auto block = preparedChannels (buffer, preparedChannels_);
    limiter_.process (juce::dsp::ProcessContextReplacing<float> (block));

    // JUCE's limiter already brings its output back to full scale, so a positive make-up gain would push
    // peaks past it: the result is clipped at full scale again.
    block.multiplyBy (decibelsToGain (gainDb_));
    // A gain of 6 dB is a factor of about 2: a sample of 0.8 would become 1.6 and is cut to 1.
    // With a negative gain the peaks already lie below full scale and the clip changes nothing.
    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
        juce::FloatVectorOperations::clip (block.getChannelPointer (channel), block.getChannelPointer (channel),
                                           -1.0f, 1.0f, (int) block.getNumSamples());
}

void LimiterProcessor::reset()
{
    limiter_.reset();
}

void LimiterProcessor::setParameter (const juce::String& parameterId, float value)
{
    if (parameterId == "ceiling")
    {
        // Kept only for the trace below, as the member is overwritten next.
        const auto previous = ceilingDb_;
        ceilingDb_ = juce::jlimit (-20.0f, 0.0f, value);
        limiter_.setThreshold (ceilingDb_);
        trace ("[LIMITER] Ceiling changed: ", previous, " -> ", ceilingDb_, " dB");
        // With auto-gain on, each ceiling change replaces gainDb_, including a gain set by hand
        // since the last one.
        if (autoGain_)
        {
            // Lower ceilings get less output, not more: 5 % of level per dB below 0.
            const auto factor = juce::jlimit (0.1f, 1.0f, 1.0f + 0.05f * ceilingDb_);
            // Turns the factor into dB: a ceiling of -6 gives 1 - 0.3 = 0.7, about -3.1 dB. From
            // -18 down the factor stays at 0.1, which is -20 dB.
            gainDb_ = std::max (20.0f * std::log10 (factor), -100.0f);
            trace ("[LIMITER] Auto-gain (inverse): ceiling=", ceilingDb_, "dB -> gain=", gainDb_, "dB (factor=",
                   factor, ")");
        }
    }
    else if (parameterId == "release")
    {
        releaseMs_ = juce::jlimit (1.0f, 1000.0f, value);
        limiter_.setRelease (releaseMs_);
    }
    else if (parameterId == "gain")
    {
        // Leaves the auto-gain switch as it is, so with it on this value lasts until the next
        // ceiling change.
        gainDb_ = juce::jlimit (-20.0f, 20.0f, value);
        trace ("[LIMITER] Manual gain set: ", gainDb_, " dB");
    }
    else if (parameterId == "auto_gain")
    {
        autoGain_ = switchIsOn (value);
        if (autoGain_)
            gainDb_ = -ceilingDb_;
    }
}

float LimiterProcessor::getParameter (const juce::String& parameterId) const
{
    if (parameterId == "ceiling")
        return ceilingDb_;
    if (parameterId == "release")
        return releaseMs_;
    // The gain in force, whether it was set by hand or derived by auto-gain.
    if (parameterId == "gain")
        return gainDb_;
    if (parameterId == "auto_gain")
        return autoGain_ ? 1.0f : 0.0f;
    return 0.0f;
}

//==============================================================================
void NoiseGateProcessor::prepare (const juce::dsp::ProcessSpec&)
{
    reset();
}

void NoiseGateProcessor::process (juce::AudioBuffer<float>& buffer)
{
    processRealtime (buffer);
}

void NoiseGateProcessor::processRealtime (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! isEnabled())
        return;
    // Half a reduction step per unit of reduction above 1; a reduction below 1 makes quiet samples louder.
    const auto quietGain = std::max (preservation_, 1.0f - (reduction_ - 1.0f) * 0.5f);
    // quietGain is one factor for the whole call: reduction 1 gives 1 (no change), 2 gives 0.5,
    // and 0.1 gives 1.45. At 3 the formula reaches 0, so preservation_ decides; being at least
    // 0.01, it keeps quiet samples from being muted entirely.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        // The test looks at one sample's magnitude, with no attack or release, so the parts of a
        // loud wave near zero are scaled too. A sample exactly at the threshold passes unchanged.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (std::abs (samples[i]) < threshold_)
                samples[i] *= quietGain;
    }
}

void NoiseGateProcessor::setParameter (const juce::String& parameterId, float value)
{
    // A linear amplitude, unlike the compressor's threshold in dB: 0.1 here corresponds to -20 dB.
    if (parameterId == "threshold")
        threshold_ = juce::jlimit (0.01f, 1.0f, value);
    else if (parameterId == "reduction")
        reduction_ = juce::jlimit (0.1f, 3.0f, value);
    else if (parameterId == "preservation")
        preservation_ = juce::jlimit (0.01f, 0.5f, value);
    else if (parameterId == "frequency_focus")
        frequencyFocus_ = juce::jlimit (0.1f, 3.0f, value);
}

float NoiseGateProcessor::getParameter (const juce::String& parameterId) const
{
    if (parameterId == "threshold")
        return threshold_;
    if (parameterId == "reduction")
        return reduction_;
    if (parameterId == "preservation")
        return preservation_;
    if (parameterId == "frequency_focus")
        return frequencyFocus_;
    return 0.0f;
}

} // namespace tx5::tx4juce
