/*
 * Shifts pitch by reading each channel of the buffer at a stepped position and interpolating
 * between samples, so the length stays the same. process builds a channel's result in shifted_,
 * including the tone tilt, then blends it with the dry channel and finally runs the output guard
 * over the whole buffer. The setters store limited values that the next process call reads; at
 * zero semitones process leaves the buffer untouched.
 */
#include "editor/effects/PitchShift.h"

#include <cmath>

namespace tx5::tx4juce
{

void PitchShiftProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate_ = spec.sampleRate;
}

void PitchShiftProcessor::process (juce::AudioBuffer<float>& buffer)
{
    if (! isEnabled() || semitones_ == 0)
        return;
    juce::ScopedNoDenormals noDenormals;

    // Input samples advanced per output sample: +12 semitones give 2, so output 100 reads input
    // 200; -12 give 0.5, so it reads input 50.
    const auto ratio = std::pow (2.0, semitones_ / 12.0);
    const auto tilt = juce::jlimit (0.0f, 0.5f, 0.15f * formant_);
    const auto n = buffer.getNumSamples();
    shifted_.resize ((size_t) n);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* x = buffer.getWritePointer (channel);
        const auto at = [x, n] (int index) { return x[juce::jlimit (0, n - 1, index)]; };
        auto* toneState = channel < 2 ? &toneStates_[channel] : nullptr;

        for (int j = 0; j < n; ++j)
        {
            const auto position = j * ratio;
            const auto i = (int) position;
            const auto t = (float) (position - i);
            float y;
            if (cubic_)
            {
                // Cubic through four neighbours: t = 0 gives exactly y1 and t approaching 1
                // approaches y2, so adjacent segments join.
                const auto y0 = at (i - 1), y1 = at (i), y2 = at (i + 1), y3 = at (i + 2);
                const auto a = 1.5f * y1 - 0.5f * y0 - 1.5f * y2 + 0.5f * y3;
                const auto b = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
                const auto c = 0.5f * y2 - 0.5f * y0;
                y = ((a * t + b) * t + c) * t + y1;
            }
            else
            {
                y = at (i) + (at (i + 1) - at (i)) * t;
            }

            if (toneState != nullptr && formant_ > 0.0f)
            {
                // Up: a one-pole low-pass; down: what that low-pass leaves out.
                auto& state = *toneState;
                // With formant 1 the tilt is 0.15: from state 0, an input of 1 yields 0.15 when
                // shifting up and 0.85 when shifting down.
                state += (y - state) * tilt;
                y = semitones_ > 0 ? state : y - state;
            }
            shifted_[(size_t) j] = y;
        }

        for (int j = 0; j < n; ++j)
            x[j] = mix_ * shifted_[(size_t) j] + (1.0f - mix_) * x[j];
    }
    sanitizeOutput (buffer, "PITCH");
}

void PitchShiftProcessor::setParameter (const juce::String& parameterId, float value)
{
    // NaN is caught first because converting it to int is undefined.
    if (parameterId == "pitch_shift")
        semitones_ = std::isnan (value) ? 0 : (int) std::round (juce::jlimit (-24.0f, 24.0f, value));
    else if (parameterId == "formant")
        formant_ = juce::jlimit (0.0f, 1.0f, value);
    else if (parameterId == "alt_algo")
        cubic_ = switchIsOn (value);
    else if (parameterId == "mix")
        mix_ = juce::jlimit (0.0f, 1.0f, value);
}

float PitchShiftProcessor::getParameter (const juce::String& parameterId) const
{
    if (parameterId == "pitch_shift")
        return (float) semitones_;
    if (parameterId == "formant")
        return formant_;
    if (parameterId == "alt_algo")
        return cubic_ ? 1.0f : 0.0f;
    if (parameterId == "mix")
        return mix_;
    return 0.0f;
}

} // namespace tx5::tx4juce
