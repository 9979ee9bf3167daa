#pragma once

#include <juce_dsp/juce_dsp.h>

namespace tx5::tx4juce
{

/** One effect of the wave editor: owns its parameters and its signal state and works in place.
    Constructed disabled; a disabled processor leaves every buffer untouched. No lock: one thread at a time,
    as the chain's owner arranges. */
class EffectProcessor
{
public:
    virtual ~EffectProcessor() = default;

    /** Sizes the signal state for the rate, block size and channels and rebuilds derived values; may be called any number of times. */
    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;

    /** Whole-buffer form. Only the delay and the reverb change the buffer's length. */
    virtual void process (juce::AudioBuffer<float>& buffer) = 0;

    /** Clears the signal state, keeps the parameters. */
    virtual void reset() = 0;

    /** Writes the "enabled changed to" trace line when the value changes. Message thread. */
    virtual void setEnabled (bool shouldBeEnabled);
    virtual bool isEnabled() const;

    virtual juce::String getName() const = 0;

    /** Clamps (where the type has ranges) and stores the value; an unknown id changes no parameter. */
    virtual void setParameter (const juce::String& parameterId, float value) = 0;

    /** The stored value, 0 for an unknown id. */
    virtual float getParameter (const juce::String& parameterId) const = 0;

    /** Audio-thread form, called only after prepare with at most the prepared channels and block size: keeps the
        buffer's length and never allocates, locks, logs or traces. Effects that treat the buffer as the whole
        sound leave the block alone; effects with tails leave them to their state. */
    virtual void processRealtime (juce::AudioBuffer<float>& buffer) noexcept = 0;

private:
    bool enabled_ = false;
};

/** Length in ms of note division `index` (0..14: straight, triplet, dotted of 1/4, 1/6, 1/8, 1/16, 1/32);
    a tempo below 1 BPM counts as 1. */
float noteDivisionToMs (int index, float bpm);

/** Sets infinities and NaNs to 0 and scales the buffer to a peak of 0.9 when it peaks above 1.5.
    Returns whether invalid samples were found. Any thread. */
bool removeInvalidSamples (juce::AudioBuffer<float>& buffer) noexcept;

/** As above; `peak` receives the largest magnitude of the finite samples before any scaling. */
bool removeInvalidSamples (juce::AudioBuffer<float>& buffer, float& peak) noexcept;

/** removeInvalidSamples, then "[<tag>] Sanitized invalid samples" to the logger when it found some. */
void sanitizeOutput (juce::AudioBuffer<float>& buffer, const char* tag);

/** Decibels to a factor; -100 dB or less is silence. */
float decibelsToGain (float decibels) noexcept;

/** A switch parameter is on from 0.5. */
inline bool switchIsOn (float value) noexcept { return value >= 0.5f; }

/** Rounds to the nearest integer, halves to even (2.5 gives 2, 3.5 gives 4); NaN and infinities give 0. */
int roundHalfToEven (float value) noexcept;

} // namespace tx5::tx4juce
