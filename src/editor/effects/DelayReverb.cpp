/*
 * Adds echo or reverberation to a buffer in place, in two modes. The process calls treat the
 * buffer as a whole sound and may lengthen it so the effect can ring out; the processRealtime
 * calls keep its length and let the ringing continue in the next block. Both modes share the same
 * delay line or reverb state, so reset is needed between unrelated sounds. Parameters are clamped
 * when set, and prepare supplies the sample rate that delay and tail lengths depend on.
 */
#include "editor/effects/DelayReverb.h"

#include <cmath>
#include <limits>

namespace tx5::tx4juce
{

// The line holds four seconds, matching the 4000 ms upper limit of delay_ms: 192000 samples at
// 48000 Hz.
void DelayProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate_ = spec.sampleRate;
    line_.prepare (spec);
    // JUCE's line reallocates whenever its maximum changes, so the maximum is set here and only here.
    line_.setMaximumDelayInSamples ((int) (sampleRate_ * 4.0));
    // Stays zero until prepare has run, which the process calls use to leave the buffer alone.
    preparedChannels_ = (int) spec.numChannels;
}

void DelayProcessor::reset()
{
    line_.reset();
}

double DelayProcessor::delaySeconds() const noexcept
{
    const auto ms = tempoSync_ ? noteDivisionToMs (noteDivisionIndex_, bpm_) : delayMs_;
    return (double) ms * 0.001;
}

// Extra samples needed for the echoes to fade. With feedback 0.5 the ratio is 9.97, so 10 echoes;
// at 250 ms and 48000 Hz that is 12000 * 10 = 120000 samples. Feedback 0.95 would need 135 echoes
// and is held to 32.
int DelayProcessor::tailSamples() const noexcept
{
    if (! extendTail_)
        return 0;
    const auto feedback = juce::jlimit (0.0f, 0.95f, feedback_);
    if (feedback <= 0.0001f)
        return 0;
    // Echoes until one has fallen by 60 dB: ln (0.001) = -6.9077554.
    const auto echoes = juce::jlimit (0, 32, (int) std::ceil (-6.9077554 / std::log ((double) feedback)));
    // Multiplied in 64 bits, then capped at half the int range so the result fits an int.
    const auto tail = (juce::int64) std::ceil (delaySeconds() * sampleRate_) * echoes;
    return (int) std::min (tail, (juce::int64) std::numeric_limits<int>::max() / 2);
}

// Samples from inputLength onward count as silence, so the added tail contains echoes alone.
void DelayProcessor::render (juce::AudioBuffer<float>& buffer, int inputLength) noexcept
{
    // Set on each call, so a changed time or tempo takes effect at the start of the next buffer.
    line_.setDelay ((float) (sampleRate_ * delaySeconds()));
    const auto channels = std::min (buffer.getNumChannels(), preparedChannels_);
    for (int channel = 0; channel < channels; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        for (int k = 0; k < buffer.getNumSamples(); ++k)
        {
            const auto input = k < inputLength ? samples[k] : 0.0f;
            // Read before write, since the delayed sample is part of what is pushed back. With a
            // delay of 4 samples and both mix and feedback 0.5, an input of 1 gives 0.5 at sample
            // 0, 0.5 at 4, 0.25 at 8 and 0.125 at 12.
            const auto delayed = line_.popSample (channel);
            line_.pushSample (channel, input + feedback_ * delayed);
            samples[k] = (1.0f - mix_) * input + mix_ * delayed;
        }
    }
}

void DelayProcessor::process (juce::AudioBuffer<float>& buffer)
{
    // Fading feedback drifts into denormal numbers, which can be very slow to compute with.
    juce::ScopedNoDenormals noDenormals;
    if (! isEnabled() || preparedChannels_ == 0)
        return;
    // Taken before the buffer grows, as render needs to know where the real input ends.
    const auto inputLength = buffer.getNumSamples();
    if (const auto tail = tailSamples(); tail > 0)
        buffer.setSize (buffer.getNumChannels(), (int) std::min ((juce::int64) inputLength + tail,
                                                                 (juce::int64) std::numeric_limits<int>::max()),
                        true, true, true);
    render (buffer, inputLength);
    sanitizeOutput (buffer, "DELAY");
}

void DelayProcessor::processRealtime (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    if (! isEnabled() || preparedChannels_ == 0)
        return;
    render (buffer, buffer.getNumSamples());
    removeInvalidSamples (buffer);
}

// Out-of-range values are clamped, so feedback 2 reads back as 0.95. An unknown id changes
// nothing.
void DelayProcessor::setParameter (const juce::String& parameterId, float value)
{
    if (parameterId == "delay_ms")
        delayMs_ = juce::jlimit (1.0f, 4000.0f, value);
    else if (parameterId == "feedback")
        feedback_ = juce::jlimit (0.0f, 0.95f, value);
    else if (parameterId == "mix")
        mix_ = juce::jlimit (0.0f, 1.0f, value);
    else if (parameterId == "tempo_sync")
        tempoSync_ = switchIsOn (value);
    else if (parameterId == "bpm")
        bpm_ = juce::jlimit (1.0f, 300.0f, value);
    else if (parameterId == "note_division_index")
        noteDivisionIndex_ = juce::jlimit (0, 14, roundHalfToEven (value));
    else if (parameterId == "extend_tail")
        extendTail_ = switchIsOn (value);
}

float DelayProcessor::getParameter (const juce::String& parameterId) const
{
    if (parameterId == "delay_ms")
        return delayMs_;
    if (parameterId == "feedback")
        return feedback_;
    if (parameterId == "mix")
        return mix_;
    if (parameterId == "tempo_sync")
        return tempoSync_ ? 1.0f : 0.0f;
    if (parameterId == "bpm")
        return bpm_;
    if (parameterId == "note_division_index")
        return (float) noteDivisionIndex_;
    if (parameterId == "extend_tail")
        return extendTail_ ? 1.0f : 0.0f;
    // An unknown id reads as 0, the same as a parameter that is 0.
    return 0.0f;
}

//==============================================================================
ReverbProcessor::ReverbProcessor()
{
    // JUCE's reverb starts at 44100 Hz.
    handParameters();
}

void ReverbProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate_ = spec.sampleRate;
    reverb_.prepare (spec);
    handParameters();
}

void ReverbProcessor::reset()
{
    reverb_.reset();
}

// JUCE takes the settings as one set, so all of them are passed again whenever one changes.
void ReverbProcessor::handParameters()
{
    juce::dsp::Reverb::Parameters parameters;
    parameters.roomSize = roomSize_;
    parameters.damping = damping_;
    parameters.wetLevel = wetLevel_;
    parameters.dryLevel = dryLevel_;
    parameters.width = width_;
    parameters.freezeMode = 0.0f;
    reverb_.setParameters (parameters);
}

void ReverbProcessor::run (juce::dsp::AudioBlock<float> block) noexcept
{
    // JUCE's reverb takes one or two channels only.
    if (block.getNumChannels() == 1 || block.getNumChannels() == 2)
        reverb_.process (juce::dsp::ProcessContextReplacing<float> (block));
}

// Processes the sound, then feeds silence through the same reverb and appends what still rings.
void ReverbProcessor::process (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    if (! isEnabled())
        return;
    run (juce::dsp::AudioBlock<float> (buffer));

    // With no wet signal there is nothing to ring out, so the length stays unchanged.
    if (wetLevel_ > 0.0f)
    {
        const auto channels = buffer.getNumChannels();
        const auto limit = (int) std::round (sampleRate_ * 10.0);
        // Rounded up to whole blocks, so a block begun just below the limit still fits. With
        // blocks of 512 and a limit of 480000, that is 938 blocks or 480256 samples. The maximum
        // keeps room for the one block the loop always runs.
        const auto capacity = std::max (tailBlockSize, (limit + tailBlockSize - 1) / tailBlockSize * tailBlockSize);
        juce::AudioBuffer<float> tail (channels, capacity);
        tail.clear();
        // Made after the clear: taking write pointers removes the buffer's "is clear" mark. With
        // the mark still set, getMagnitude would report 0 and the loop would end after one block.
        juce::dsp::AudioBlock<float> tailBlock (tail);
        int length = 0;
        float peak = 0.0f;
        do
        {
            run (tailBlock.getSubBlock ((size_t) length, (size_t) tailBlockSize));
            // The loop stops once a block peaks below 0.001, which is 60 dB under full scale, or
            // after about ten seconds. That last quiet block is kept in the tail.
            peak = tail.getMagnitude (length, tailBlockSize);
            length += tailBlockSize;
        } while (peak >= 0.001f && length < limit);

        const auto inputLength = buffer.getNumSamples();
        // Keeps the processed sound at the front; the tail is copied in behind it.
        buffer.setSize (channels, inputLength + length, true, true, true);
        for (int channel = 0; channel < channels; ++channel)
            buffer.copyFrom (channel, inputLength, tail, channel, 0, length);
    }
    sanitizeOutput (buffer, "REVERB");
}

// No tail is added; the ringing stays in the reverb's state and comes out with the following
// blocks.
void ReverbProcessor::processRealtime (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    if (! isEnabled())
        return;
    run (juce::dsp::AudioBlock<float> (buffer));
    removeInvalidSamples (buffer);
}

void ReverbProcessor::setParameter (const juce::String& parameterId, float value)
{
    // One clamp serves every id, since all five settings run from 0 to 1.
    const auto clamped = juce::jlimit (0.0f, 1.0f, value);
    if (parameterId == "room_size")
        roomSize_ = clamped;
    else if (parameterId == "damping")
        damping_ = clamped;
    else if (parameterId == "width")
        width_ = clamped;
    else if (parameterId == "wet_level")
        wetLevel_ = clamped;
    else if (parameterId == "dry_level")
        dryLevel_ = clamped;
    handParameters();
}

float ReverbProcessor::getParameter (const juce::String& parameterId) const
{
    if (parameterId == "room_size")
        return roomSize_;
    if (parameterId == "damping")
        return damping_;
    if (parameterId == "width")
        return width_;
    if (parameterId == "wet_level")
        return wetLevel_;
    if (parameterId == "dry_level")
        return dryLevel_;
    return 0.0f;
}

} // namespace tx5::tx4juce
