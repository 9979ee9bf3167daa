/*
 * Runs a chorus, a flanger and a phaser on JUCE's processors and a tremolo on its own oscillator.
 * The first three share a base that keeps a table of ranged parameters and a record of the rate,
 * block size and channels last prepared. Their process may prepare again when a buffer does not
 * match that record; processRealtime cannot, and leaves such a block alone. A changed parameter
 * goes to the JUCE object at once if that is prepared, and otherwise waits in the table. The
 * tremolo keeps only a phase between blocks, so it needs no such record.
 */
#include "editor/effects/Modulation.h"

#include "editor/EditorTrace.h"

#include <cmath>

namespace tx5::tx4juce
{
namespace
{
// Indexes into ModulationParameters.
constexpr size_t rateIndex = 0, depthIndex = 1, centreIndex = 2, feedbackIndex = 3, mixIndex = 4;

// The block is a view of the buffer's own samples, so the result replaces them without a copy.
// Callers first check that the buffer fits what the chorus was prepared for.
void processWhole (juce::dsp::Chorus<float>& chorus, juce::AudioBuffer<float>& buffer) noexcept
{
    juce::dsp::AudioBlock<float> block (buffer);
    chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace

//==============================================================================
void ModulationFit::store (const juce::dsp::ProcessSpec& spec) noexcept
{
    prepared = true;
    sampleRate = spec.sampleRate;
    maxBlockSize = spec.maximumBlockSize;
    numChannels = (int) spec.numChannels;
}

// Wants the exact channel count but accepts shorter buffers: prepared for 2 channels and 512
// samples, 2 x 300 fits, while 1 x 300 and 2 x 600 do not. A false result makes prepareToFit
// prepare again.
bool ModulationFit::fits (const juce::AudioBuffer<float>& buffer) const noexcept
{
    // Both sizes are widened to 64 bits, so the unsigned maximum and the signed sample count
    // compare by value.
    return prepared && numChannels == buffer.getNumChannels()
           && (juce::int64) maxBlockSize >= (juce::int64) buffer.getNumSamples();
}

// Looser than fits: after a prepare for 2 channels a mono block passes too, since the audio thread
// cannot prepare again for it. A buffer without channels is refused.
bool ModulationFit::fitsBlock (const juce::AudioBuffer<float>& buffer) const noexcept
{
    return prepared && buffer.getNumChannels() > 0 && buffer.getNumChannels() <= numChannels
           && (juce::int64) maxBlockSize >= (juce::int64) buffer.getNumSamples();
}

//==============================================================================
SelfPreparingModulation::SelfPreparingModulation (const char* tag, const char* lowerName, ModulationParameters parameters)
    : tag_ (tag), lowerName_ (lowerName), parameters_ (parameters)
{
    // Derived constructors must give the parameters in the order of the index constants above,
    // because the values are handed to JUCE by position, not by id.
    trace ("[", tag_, "] Constructor: initialized with default parameters");
}

// Stores the clamped value before calling the hook, which therefore finds the new value in the
// table and gets the old one as an argument. An unknown id still calls the hook, with a null
// parameter.
void SelfPreparingModulation::setParameter (const juce::String& parameterId, float value)
{
    for (auto& parameter : parameters_)
    {
        if (parameterId == parameter.id)
        {
            const auto previous = parameter.value;
            parameter.value = parameter.clamp (value);
            afterParameterChange (&parameter, previous);
            return;
        }
    }
    afterParameterChange (nullptr, 0.0f);
}

float SelfPreparingModulation::getParameter (const juce::String& parameterId) const
{
    for (const auto& parameter : parameters_)
        if (parameterId == parameter.id)
            return parameter.value;
    return 0.0f;
}

// Default hook: it ignores which parameter changed and hands over the whole set. Before prepare it
// only traces, and nothing is lost, as the value is already in the table.
void SelfPreparingModulation::afterParameterChange (RangedParameter*, float)
{
    if (fit_.prepared)
        handParameters();
    else
        trace ("[", tag_, "] Parameter change deferred - ", lowerName_, " not prepared yet");
}

// Makes the processor ready for the buffer or returns false, in which case the callers leave the
// audio as it is. A failed prepare leaves fit_.prepared false, so the next buffer tries again.
bool SelfPreparingModulation::prepareToFit (const juce::AudioBuffer<float>& buffer)
{
    if (fit_.fits (buffer))
        return true;

    trace ("[", tag_, "] Re-prepare needed: prepared(ch=", fit_.numChannels, ", maxBlock=", fit_.maxBlockSize,
           ") vs buffer(ch=", buffer.getNumChannels(), ", block=", buffer.getNumSamples(), ")");
    // The block size never shrinks here, while the channel count follows the buffer: prepared for
    // 2 x 512, a 2 x 1000 buffer asks for 1000 samples, and a later 1 x 300 for one channel and
    // still 1000. The rate is the one last stored.
    const juce::dsp::ProcessSpec spec { fit_.sampleRate,
                                        std::max (fit_.maxBlockSize, (juce::uint32) buffer.getNumSamples()),
                                        (juce::uint32) buffer.getNumChannels() };
    try
    {
        prepare (spec);
    }
    catch (...)
    {
        // prepare has reported the failure and left the processor unprepared.
    }
    // The flag decides, whether or not prepare threw.
    if (fit_.prepared)
        return true;
    trace ("[", tag_, "] Prepare failed - skipping processing");
    return false;
}

void SelfPreparingModulation::tracePrepareStart (const juce::dsp::ProcessSpec& spec) const
{
    trace ("[", tag_, "] prepare() called with sampleRate=", spec.sampleRate, ", maxBlockSize=", spec.maximumBlockSize,
           ", numChannels=", spec.numChannels);
}

// A null error stands for an exception that is not a std::exception. Clearing the flag makes fits
// and fitsBlock refuse every buffer until a prepare succeeds.
void SelfPreparingModulation::prepareFailed (const std::exception* error)
{
    fit_.prepared = false;
    if (error != nullptr)
        trace ("[", tag_, "] prepare() exception: ", error->what());
    else
        trace ("[", tag_, "] prepare() unknown exception");
}

//==============================================================================
ChorusProcessor::ChorusProcessor()
    : SelfPreparingModulation ("CHORUS", "chorus",
                               { { { "rate", 0.01f, 20.0f, 1.0f },
                                   { "depth", 0.0f, 1.0f, 0.25f },
                                   { "centre_delay", 1.0f, 100.0f, 7.0f },
                                   { "feedback", -0.95f, 0.95f, 0.0f },
                                   { "mix", 0.0f, 1.0f, 0.5f } } })
{
}

// preparedWith has to come before updateChorusParams, which does nothing while fit_.prepared is
// false.
void ChorusProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    prepareReporting (spec,
                      [&]
                      {
                          chorus_.prepare (spec);
                          preparedWith (spec);
                          trace ("[CHORUS] prepare() completed, now updating parameters...");
                          updateChorusParams();
                          trace ("[CHORUS] prepare() fully completed");
                      });
}

// Hands all five values to the JUCE chorus. Exceptions are traced and thrown on, because the
// callers answer them differently: afterParameterChange swallows them, while process silences the
// buffer.
void ChorusProcessor::updateChorusParams()
{
    if (! fit_.prepared)
    {
        trace ("[CHORUS] updateChorusParams: chorus not prepared yet, skipping parameter update");
        return;
    }
    try
    {
        trace ("[CHORUS] updateChorusParams: rate=", value (rateIndex), ", depth=", value (depthIndex),
               ", centreDelay=", value (centreIndex), ", feedback=", value (feedbackIndex), ", mix=", value (mixIndex));
        // Clamped once more on the way to JUCE, so the ranges of the table hold here whatever
        // wrote the value.
        chorus_.setRate (parameters_[rateIndex].clamp (value (rateIndex)));
        chorus_.setDepth (parameters_[depthIndex].clamp (value (depthIndex)));
        chorus_.setCentreDelay (parameters_[centreIndex].clamp (value (centreIndex)));
        chorus_.setFeedback (parameters_[feedbackIndex].clamp (value (feedbackIndex)));
        chorus_.setMix (parameters_[mixIndex].clamp (value (mixIndex)));
        trace ("[CHORUS] updateChorusParams: all parameters set successfully");
    }
    catch (const std::exception& error)
    {
        trace ("[CHORUS] updateChorusParams exception: ", error.what());
        throw;
    }
    catch (...)
    {
        trace ("[CHORUS] updateChorusParams unknown exception");
        throw;
    }
}

// Replaces the base hook to trace the change with its name and unit, and to keep an exception from
// reaching the caller of setParameter. An unknown id skips the label, but the values are still
// handed over.
void ChorusProcessor::afterParameterChange (RangedParameter* changed, float previous)
{
    if (changed != nullptr)
    {
        struct Label
        {
            const char* name;
            const char* unit;
        };
        // Must keep the order of the constructor's parameter table, since entries are found by
        // position.
        static constexpr Label labels[] = {
            { "Rate", " Hz" }, { "Depth", "" }, { "Centre delay", " ms" }, { "Feedback", "" }, { "Mix", "" }
        };
        // changed points into parameters_, so the difference is its index: for mix that is 4,
        // which gives "Mix".
        const auto& label = labels[(size_t) (changed - parameters_.data())];
        trace ("[CHORUS] ", label.name, " changed: ", previous, " -> ", changed->value, label.unit);
    }

    if (! fit_.prepared)
    {
        trace ("[CHORUS] Parameter change deferred - chorus not prepared yet");
        return;
    }
    try
    {
        updateChorusParams();
        trace ("[CHORUS] Parameters updated successfully");
    }
    catch (...)
    {
        trace ("[CHORUS] Exception during parameter update");
    }
}

// Whole-buffer path, which may allocate and trace. A buffer that cannot be prepared for stays dry,
// whereas an exception while the parameters are handed over silences it.
void ChorusProcessor::process (juce::AudioBuffer<float>& buffer)
{
    if (! isEnabled())
        return;
    // Must come before prepareToFit, which would otherwise ask JUCE to prepare for a buffer with
    // no channels.
    if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
    {
        trace ("[CHORUS] Skipping empty buffer");
        return;
    }
    if (! prepareToFit (buffer))
        return;

    trace ("[CHORUS] Processing: rate=", value (rateIndex), "Hz, depth=", value (depthIndex),
           ", centreDelay=", value (centreIndex), "ms, feedback=", value (feedbackIndex), ", mix=", value (mixIndex));
    for (auto& parameter : parameters_)
        parameter.value = parameter.clamp (parameter.value);

    try
    {
        updateChorusParams();
        trace ("[CHORUS] Parameters updated successfully");
        processWhole (chorus_, buffer);
        trace ("[CHORUS] Processing completed successfully");
    }
    catch (const std::exception& error)
    {
        trace ("[CHORUS] Exception caught: ", error.what(), " - skipping frame");
        buffer.clear();
    }
    catch (...)
    {
        trace ("[CHORUS] Unknown exception caught - skipping frame and clearing buffer");
        buffer.clear();
    }
}

void ChorusProcessor::processRealtime (juce::AudioBuffer<float>& buffer) noexcept
{
    // The parameters reached the JUCE chorus when they were set.
    if (isEnabled() && fit_.fitsBlock (buffer))
        processWhole (chorus_, buffer);
}

// Clears the chorus's signal state and leaves the parameter table as it is. A std::exception or
// any other is traced and goes no further, so callers need no handler.
void ChorusProcessor::reset()
{
    if (! fit_.prepared)
    {
        trace ("[CHORUS] reset() called but chorus not prepared");
        return;
    }
    try
    {
        trace ("[CHORUS] reset() called");
        chorus_.reset();
        trace ("[CHORUS] reset() completed");
    }
    catch (const std::exception& error)
    {
        trace ("[CHORUS] reset() exception: ", error.what());
    }
    catch (...)
    {
        trace ("[CHORUS] reset() unknown exception");
    }
}

//==============================================================================
FlangerProcessor::FlangerProcessor()
    : SelfPreparingModulation ("FLANGER", "flanger",
                               { { { "rate", 0.1f, 10.0f, 0.5f },
                                   { "depth", 0.0f, 1.0f, 1.0f },
                                   { "centre_delay", 1.0f, 10.0f, 2.0f },
                                   { "feedback", -1.0f, 1.0f, 0.7f },
                                   { "mix", 0.0f, 1.0f, 0.5f } } })
{
}

void FlangerProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    prepareAndHandParameters (spec, chorus_);
}

// Calls every setter even when one value changed, as the hook does not say which. The values come
// straight from the table, where setParameter has already clamped them.
void FlangerProcessor::handParameters()
{
    chorus_.setRate (value (rateIndex));
    chorus_.setDepth (value (depthIndex));
    chorus_.setCentreDelay (value (centreIndex));
    chorus_.setFeedback (value (feedbackIndex));
    chorus_.setMix (value (mixIndex));
}

void FlangerProcessor::process (juce::AudioBuffer<float>& buffer)
{
    // An empty buffer would prepare JUCE's chorus for no channels.
    if (! isEnabled() || buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
        return;
    // Unlike the chorus, this does not hand the parameters over again for each buffer.
    if (prepareToFit (buffer))
        processWhole (chorus_, buffer);
}

void FlangerProcessor::processRealtime (juce::AudioBuffer<float>& buffer) noexcept
{
    if (isEnabled() && fit_.fitsBlock (buffer))
        processWhole (chorus_, buffer);
}

void FlangerProcessor::reset()
{
    resetIfPrepared (chorus_);
}

//==============================================================================
PhaserProcessor::PhaserProcessor()
    : SelfPreparingModulation ("PHASER", "phaser",
                               { { { "rate", 0.1f, 10.0f, 1.0f },
                                   { "depth", 0.0f, 1.0f, 1.0f },
                                   { "centre_frequency", 200.0f, 5000.0f, 1300.0f },
                                   { "feedback", -0.95f, 0.95f, 0.7f },
                                   { "mix", 0.0f, 1.0f, 0.5f } } })
{
}

void PhaserProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    prepareAndHandParameters (spec, phaser_);
}

void PhaserProcessor::handParameters()
{
    phaser_.setRate (value (rateIndex));
    phaser_.setDepth (value (depthIndex));
    // The slot that holds a delay in ms for the chorus and the flanger holds a frequency in Hz
    // here.
    phaser_.setCentreFrequency (value (centreIndex));
    phaser_.setFeedback (value (feedbackIndex));
    phaser_.setMix (value (mixIndex));
}

// Filters the block in place and repairs the outcome. It does not trace but returns what happened,
// so process can report it and the audio thread can ignore it. The peak returned is the one before
// scaling: a block of finite samples peaking at 3.0 is scaled by 0.3 to 0.9 and gives { true,
// false, 3.0 }.
PhaserProcessor::GuardResult PhaserProcessor::run (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::dsp::AudioBlock<float> block (buffer);
    phaser_.process (juce::dsp::ProcessContextReplacing<float> (block));

    // A bad sample is zeroed but does not scale the rest: a quiet block stays quiet. Only a runaway
    // level is scaled, back to 0.9.
    float peak = 0.0f;
    const auto bad = removeInvalidSamples (buffer, peak);
    if (! bad && peak <= 1.5f)
        return { false, false, peak };
    // The phaser feeds its output back, so a NaN or a runaway level left in its state would carry
    // over into the next block, even after this buffer has been repaired.
    phaser_.reset();
    return { true, bad, peak };
}

void PhaserProcessor::process (juce::AudioBuffer<float>& buffer)
{
    // Decaying feedback can end in denormal numbers, which are slow to compute on many processors.
    // The setting lasts until the method returns.
    juce::ScopedNoDenormals noDenormals;
    // An empty buffer would prepare JUCE's phaser for no channels.
    if (! isEnabled() || buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0 || ! prepareToFit (buffer))
        return;
    const auto guard = run (buffer);
    if (guard.triggered)
        trace ("[PHASER] Safety clamp triggered: bad=", guard.bad, ", peak=", guard.peak, " -> scaled and reset");
}

void PhaserProcessor::processRealtime (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    if (isEnabled() && fit_.fitsBlock (buffer))
        run (buffer);
}

void PhaserProcessor::reset()
{
    resetIfPrepared (phaser_);
}

//==============================================================================
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double inverseTwoPi = 0.15915494309189535;
constexpr double inversePi = 0.3183098861837907;
} // namespace

// The rate is needed for the phase step. Restarting the phase makes the first block after a
// prepare begin at the start angle.
void TremoloProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate_ = spec.sampleRate;
    reset();
}

void TremoloProcessor::reset()
{
    phaseRadians_ = 0.0;
}

void TremoloProcessor::process (juce::AudioBuffer<float>& buffer)
{
    processRealtime (buffer);
}

// Maps an angle in radians to a value from -1 to 1. The start and stereo offsets can each add up
// to a full turn to the accumulator, so angles above 2 pi are normal, and fmod or sin wraps them.
double TremoloProcessor::lfoValue (double angle) const noexcept
{
    switch (waveform_)
    {
        case 1:
        {
            // x is the position in the cycle, from 0 to below 1. The triangle starts at -1,
            // crosses 0 at 0.25, reaches 1 at 0.5 and falls back through 0 at 0.75.
            const auto x = std::fmod (angle, twoPi) * inverseTwoPi;
            return x >= 0.5 ? 3.0 - 4.0 * x : 4.0 * x - 1.0;
        }
        case 2:
            // A square wave; the sine of 0 counts as high, so the cycle starts at 1.
            return std::sin (angle) >= 0.0 ? 1.0 : -1.0;
        case 3:
            // A rising saw: -1 at angle 0, 0 at pi and just under 1 before it wraps.
            return std::fmod (angle, twoPi) * inversePi - 1.0;
        default:
            return std::sin (angle);
    }
}

void TremoloProcessor::processRealtime (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! isEnabled())
        return;
    const auto channels = buffer.getNumChannels();
    const auto halfDepth = 0.5 * (double) depth_;
    const auto startAngle = twoPi * (double) startPhase_;
    const auto stereoOffset = twoPi * (double) stereoPhase_;
    // Radians per sample frame: 5 Hz at 48000 Hz completes a cycle in 9600 frames.
    const auto increment = twoPi * (double) rateHz_ / sampleRate_;
    // Every channel runs the same accumulator from the same start, so frame i sees the same value in each.
    auto accumulator = phaseRadians_;
    for (int channel = 0; channel < channels; ++channel)
    {
        accumulator = phaseRadians_;
        // Only the second channel is shifted, and a third or later one follows the first. A stereo
        // phase of 0.5 puts the first two channels half a cycle apart.
        const auto offset = startAngle + (channel == 1 ? stereoOffset : 0.0);
        auto* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // The LFO swings around full level and the clamp cuts off what lies above it, so only
            // the negative half dips the sound. At depth 1 the lowest gain is 1 + 0.5 * -1, or
            // 0.5.
            const auto gain = juce::jlimit (0.0, 1.0, 1.0 + halfDepth * lfoValue (offset + accumulator));
            samples[i] = (float) ((double) samples[i] * gain);
            accumulator += increment;
            // One subtraction is enough while the sample rate is above the LFO rate, which is at
            // most 20 Hz, because a step is then less than a full turn.
            if (accumulator >= twoPi)
                accumulator -= twoPi;
        }
    }
    // Saved once, after the channel loop: stored inside it, the second channel would start where
    // the first one ended. The next block continues from here without a jump.
    if (channels > 0)
        phaseRadians_ = accumulator;
}

// Nothing has to be rebuilt, as processRealtime reads these fields afresh for each block. The
// waveform is rounded before it is clamped: 2.5 gives 2, 7 gives 3 and NaN gives 0.
void TremoloProcessor::setParameter (const juce::String& parameterId, float value)
{
    if (parameterId == "rate")
        rateHz_ = juce::jlimit (0.1f, 20.0f, value);
    else if (parameterId == "depth")
        depth_ = juce::jlimit (0.0f, 1.0f, value);
    else if (parameterId == "phase")
        startPhase_ = juce::jlimit (0.0f, 1.0f, value);
    else if (parameterId == "stereo_phase")
        stereoPhase_ = juce::jlimit (0.0f, 1.0f, value);
    else if (parameterId == "waveform")
        waveform_ = juce::jlimit (0, 3, roundHalfToEven (value));
}

float TremoloProcessor::getParameter (const juce::String& parameterId) const
{
    if (parameterId == "rate")
        return rateHz_;
    if (parameterId == "depth")
        return depth_;
    if (parameterId == "phase")
        return startPhase_;
    if (parameterId == "stereo_phase")
        return stereoPhase_;
    if (parameterId == "waveform")
        return (float) waveform_;
    return 0.0f;
}

} // namespace tx5::tx4juce
