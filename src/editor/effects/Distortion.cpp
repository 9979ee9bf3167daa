/*
 * Alters audio in place with three effects: a tanh distortion followed by a low-pass and a
 * limiter, a bit-depth and sample-hold reducer, and a noise adder that tracks the signal's level.
 * In each of them the whole-buffer process() hands the work to processRealtime(), so both forms
 * give the same sound and keep the buffer's length. setParameter() clamps a value into a member
 * that the sample loop reads, and rebuilds a filter or updates the limiter where one depends on
 * it. prepare() stores the sample rate before any filter is designed and ends by clearing the
 * running state.
 */
#include "editor/effects/Distortion.h"

#include "core/ClockSeed.h"
#include "editor/EditorTrace.h"

#include <cmath>

namespace tx5::tx4juce
{
namespace
{
// 1/√2, the Q at which a second-order section is maximally flat and stands 3 dB down at its
// cutoff.
constexpr float butterworthQ = 0.70710678f;
} // namespace

//==============================================================================
DistortionProcessor::DistortionProcessor()
{
    // Gives the filter a design from the default tone and rate, 500 + 8000 × 0.5 = 4500 Hz at 44.1
    // kHz, until prepare() brings the real rate.
    rebuildToneFilter();
}

void DistortionProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Must come before rebuildToneFilter(), which reads this member: with the old rate the cutoff
    // would land at the wrong frequency.
    sampleRate_ = spec.sampleRate;
    toneFilter_.prepare ((int) spec.numChannels);
    limiter_.prepare (spec);
    // The ceiling may have been set before prepare(), so the stored value is handed over again;
    // the release is fixed at 10 ms and has no parameter.
    limiter_.setThreshold (limiterCeilingDb_);
    limiter_.setRelease (10.0f);
    // A non-zero count is what opens both process forms.
    preparedChannels_ = (int) spec.numChannels;
    rebuildToneFilter();
    reset();
    trace ("[DISTORTION] Prepared with built-in limiter ceiling: ", limiterCeilingDb_, " dB");
}

void DistortionProcessor::reset()
{
    toneFilter_.reset();
    limiter_.reset();
}

void DistortionProcessor::rebuildToneFilter()
{
    // Tone 0 gives 500 Hz, 0.5 gives 4500 Hz and 1 gives 8500 Hz, before designFrequency() takes
    // the sample rate into account.
    const auto frequency = designFrequency (500.0f + 8000.0f * tone_, sampleRate_);
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    // makeLowPass() creates a new coefficients object on the heap, so a tone change costs an
    // allocation, while a drive or level change only stores a float.
    toneFilter_.setCoefficients (Coefficients::makeLowPass (sampleRate_, frequency, butterworthQ));
}

void DistortionProcessor::process (juce::AudioBuffer<float>& buffer)
{
    // Repeats the test in processRealtime() so that the steps are traced only when they are really
    // applied.
    if (! isEnabled() || preparedChannels_ == 0)
        return;
    trace ("[DISTORTION] Processing: preGain=", preGainDb_, "dB, drive=", drive_, ", tone=", tone_, ", level=", level_,
           ", limiterCeiling=", limiterCeilingDb_, "dB");
    processRealtime (buffer);
    // These traces report the settings in force after all the work is done; nothing is measured
    // from the buffer.
    trace ("[DISTORTION] Applied pre-gain: ", preGainDb_, "dB (linear=", decibelsToGain (preGainDb_), ")");
    trace ("[DISTORTION] Applied waveshaping with drive=", drive_, ", level=", level_);
    trace ("[DISTORTION] Applied tone filter");
    if (limiterEnabled_)
        trace ("[DISTORTION] Applied built-in limiter with ceiling=", limiterCeilingDb_, "dB");
}

void DistortionProcessor::processRealtime (juce::AudioBuffer<float>& buffer) noexcept
{
    // The limiter's per-channel state exists only once prepared.
    if (! isEnabled() || preparedChannels_ == 0)
        return;

    buffer.applyGain (decibelsToGain (preGainDb_));
    // Maps drive 0 to 1 onto a factor of 1 to 10. At drive 0.5 the factor is 5.5, so a sample of
    // 0.2 becomes tanh (1.1) ≈ 0.80, and level 0.5 brings it to about 0.40.
    const auto driveFactor = 9.0f * drive_ + 1.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        // tanh stays within ±1, so no shaped sample exceeds level_, however high the pre-gain.
        // Even at drive 0 the curve still bends loud samples.
        auto* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[i] = std::tanh (driveFactor * samples[i]) * level_;
    }
    // Filtering follows the shaper so that it also softens the harmonics the shaper has just
    // added.
    toneFilter_.process (buffer);

    if (limiterEnabled_)
    {
        // The block refers to the buffer's own samples, so limiting happens in place. Its channels
        // are cut to the prepared count because the limiter holds state per channel; a buffer with
        // fewer channels uses just its own.
        juce::dsp::AudioBlock<float> block (buffer);
        auto prepared = block.getSubsetChannelBlock (0, (size_t) std::min (buffer.getNumChannels(), preparedChannels_));
        limiter_.process (juce::dsp::ProcessContextReplacing<float> (prepared));
    }
}

void DistortionProcessor::setParameter (const juce::String& parameterId, float value)
{
    if (parameterId == "pre_gain")
    {
        preGainDb_ = juce::jlimit (-20.0f, 20.0f, value);
        trace ("[DISTORTION] Pre-gain set: ", preGainDb_, " dB");
    }
    else if (parameterId == "drive")
    {
        drive_ = juce::jlimit (0.0f, 1.0f, value);
        trace ("[DISTORTION] Drive set: ", drive_);
    }
    else if (parameterId == "tone")
    {
        tone_ = juce::jlimit (0.0f, 1.0f, value);
        rebuildToneFilter();
        trace ("[DISTORTION] Tone set: ", tone_);
    }
    else if (parameterId == "level")
    {
        level_ = juce::jlimit (0.0f, 1.0f, value);
        trace ("[DISTORTION] Level set: ", level_);
    }
    else if (parameterId == "limiter_ceiling")
    {
        limiterCeilingDb_ = juce::jlimit (-20.0f, 0.0f, value);
        // Takes effect at once, without a new prepare().
        limiter_.setThreshold (limiterCeilingDb_);
        trace ("[DISTORTION] Limiter ceiling set: ", limiterCeilingDb_, " dB");
    }
    else if (parameterId == "limiter_enabled")
    {
        // Switches arrive as floats: above 0.5 is on, and exactly 0.5 is off.
        limiterEnabled_ = value > 0.5f;
        trace ("[DISTORTION] Limiter enabled: ", limiterEnabled_ ? "ON" : "OFF");
    }
}

float DistortionProcessor::getParameter (const juce::String& parameterId) const
{
    if (parameterId == "pre_gain")
        return preGainDb_;
    if (parameterId == "drive")
        return drive_;
    if (parameterId == "tone")
        return tone_;
    if (parameterId == "level")
        return level_;
    if (parameterId == "limiter_ceiling")
        return limiterCeilingDb_;
    if (parameterId == "limiter_enabled")
        return limiterEnabled_ ? 1.0f : 0.0f;
    // An unknown id reads as 0, which a caller cannot tell from a parameter that is really 0.
    return 0.0f;
}

//==============================================================================
void BitcrusherProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate_ = spec.sampleRate;
    reset();
}

void BitcrusherProcessor::reset()
{
    held_ = 0.0f;
    // With the counter at 0 the next counted sample is captured, so held_ is refreshed before it
    // is heard.
    counter_ = 0;
}

void BitcrusherProcessor::process (juce::AudioBuffer<float>& buffer)
{
    processRealtime (buffer);
}

void BitcrusherProcessor::processRealtime (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! isEnabled())
        return;
    // The fraction is dropped: a reduction of 3.9 holds for 3 samples, and 1.5 still captures
    // every sample. The lower clamp of 1 keeps the remainder below from dividing by zero.
    const auto holdEvery = (juce::int64) reduction_;
    // The range from -1 to 1 is split into 2^bits steps: at 3 bits a step is 2 / 8 = 0.25.
    // Fractional depths work too, giving in-between step sizes.
    const auto step = 2.0f * std::pow (2.0f, -bitDepth_);
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = samples[i];
            bool capture = true;
            // At a reduction of exactly 1 the counter stands still. Above 1 it runs on across
            // channels: holding for 3 samples over 512-sample channels, the second channel starts
            // at count 512, so its first capture comes at index 1.
            if (reduction_ > 1.0f)
                capture = counter_++ % holdEvery == 0;
            // Rounds down to the grid: at 3 bits, 0.3 gives floor (1.3 / 0.25) = 5 steps, which is
            // 0.25. Input beyond ±1 is clamped here, but at 16 bits the sample is held as it is,
            // unrounded and unclamped.
            if (capture)
                held_ = bitDepth_ >= 16.0f ? x
                                           : juce::jlimit (-1.0f, 1.0f, std::floor ((x + 1.0f) / step) * step - 1.0f);
            samples[i] = (1.0f - mix_) * x + mix_ * held_;
        }
    }
}

void BitcrusherProcessor::setParameter (const juce::String& parameterId, float value)
{
    if (parameterId == "bit_depth")
        bitDepth_ = juce::jlimit (1.0f, 16.0f, value);
    else if (parameterId == "sample_rate_reduction")
        reduction_ = juce::jlimit (1.0f, 50.0f, value);
    else if (parameterId == "mix")
        mix_ = juce::jlimit (0.0f, 1.0f, value);
}

float BitcrusherProcessor::getParameter (const juce::String& parameterId) const
{
    if (parameterId == "bit_depth")
        return bitDepth_;
    if (parameterId == "sample_rate_reduction")
        return reduction_;
    if (parameterId == "mix")
        return mix_;
    return 0.0f;
}

//==============================================================================
VoViriProcessor::VoViriProcessor()
    : random_ ((juce::int64) clockSeed())
{
    // Also ensures that getHighPassCoefficients() has a design to dereference before the first
    // prepare().
    rebuildHighPass();
}

void VoViriProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate_ = spec.sampleRate;
    highPass_.prepare ((int) spec.numChannels);
    rebuildHighPass();
    reset();
}

void VoViriProcessor::reset()
{
    // The random generator is left running, so a second pass over the same audio gets different
    // noise.
    highPass_.reset();
    envelope_ = 0.0f;
}

void VoViriProcessor::rebuildHighPass()
{
    const auto frequency = designFrequency (cutoffHz_, sampleRate_);
    // Kept in a member as well as given to the filter, so that the getter reports the design in
    // use.
    highPassDesign_ = juce::dsp::IIR::Coefficients<float>::makeHighPass (sampleRate_, frequency, butterworthQ);
    highPass_.setCoefficients (highPassDesign_);
}

void VoViriProcessor::process (juce::AudioBuffer<float>& buffer)
{
    processRealtime (buffer);
}

void VoViriProcessor::processRealtime (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! isEnabled())
        return;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Drawn for each sample of each channel from one generator, so the channels receive
            // different noise.
            const auto r = random_.nextFloat();
            // nextFloat() lies in [0, 1), so type 0 spans ±1, type 1 ±0.7 and type 2 ±0.5. A draw
            // of 0.75 becomes 0.5, 0.35 or 0.25.
            const auto drawn = noiseType_ == 1 ? 1.4f * r - 0.7f : noiseType_ == 2 ? r - 0.5f : 2.0f * r - 1.0f;
            const auto noise = highPass_.processSample (channel, drawn);
            // Fast attack, release of about a thousand samples.
            const auto level = std::abs (samples[i]);
            // Rising, the envelope closes a tenth of the gap per sample: from 0 towards a steady 1
            // it reaches about 0.65 after 10 samples.
            envelope_ = envelope_ < level ? 0.9f * envelope_ + 0.1f * level
                                          : 0.999f * envelope_ + 0.0009999871f * level;
            // The level was measured before this addition, so the noise never feeds its own
            // envelope. With envelope 0.5, follow 0.8 and volume 0.2 the noise is scaled by 0.08.
            // A follow of 0 silences it altogether rather than making it steady.
            samples[i] += noise * envelope_ * envelopeFollow_ * noiseVolume_;
        }
    }
}

void VoViriProcessor::setParameter (const juce::String& parameterId, float value)
{
    if (parameterId == "noise_volume")
    {
        noiseVolume_ = juce::jlimit (0.0f, 1.0f, value);
    }
    else if (parameterId == "cutoff_freq")
    {
        cutoffHz_ = juce::jlimit (1000.0f, 20000.0f, value);
        rebuildHighPass();
    }
    else if (parameterId == "envelope_follow")
    {
        envelopeFollow_ = juce::jlimit (0.0f, 1.0f, value);
    }
    else if (parameterId == "noise_type")
    {
        // Clamped, then truncated: 1.9 selects type 1, and type 2 needs a value of 2 or more.
        noiseType_ = (int) juce::jlimit (0.0f, 2.0f, value);
    }
}

float VoViriProcessor::getParameter (const juce::String& parameterId) const
{
    if (parameterId == "noise_volume")
        return noiseVolume_;
    if (parameterId == "cutoff_freq")
        return cutoffHz_;
    if (parameterId == "envelope_follow")
        return envelopeFollow_;
    if (parameterId == "noise_type")
        return (float) noiseType_;
    return 0.0f;
}

} // namespace tx5::tx4juce
