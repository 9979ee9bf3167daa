/*
 * Runs a buffer in place through gate, expander, parallel compression, limiter and transient
 * shaper, in that order, each only when enabled. setParams stores new settings under the mutex and
 * raises a version number; processBuffer copies them into its active set once it sees a new
 * version, and the stages work from that set and the coefficients derived from it. In realtime
 * use, envelopes and filter memory carry on from one buffer to the next. An offline call clears
 * them first, so a render does not depend on the one before it.
 */
#include "audio/PreSliceProcessingService.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tx5
{

namespace
{
constexpr double compressionLowPassHz = 250.0;
constexpr int preparedChannels = 2;
constexpr float limiterRatio = 1000.0f;   // as JUCE's Limiter's final stage: above the ceiling, output barely rises
constexpr float limiterAttackMs = 0.001f; // under one sample: the envelope follows every peak at once

void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[PreSliceProcessing] " + text);
}

juce::String onOff (bool on)
{
    return on ? "ON" : "OFF";
}

juce::String trueFalse (bool on)
{
    return on ? "true" : "false";
}

// Takes the loudest channel at this sample, so the stages that pair it with applyGain turn all
// channels by the same amount and keep the stereo balance.
float peakAt (const juce::AudioBuffer<float>& buffer, int index) noexcept
{
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = std::max (peak, std::abs (buffer.getReadPointer (channel)[index]));
    return peak;
}

void applyGain (juce::AudioBuffer<float>& buffer, int index, float gain) noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        buffer.getWritePointer (channel)[index] *= gain;
}

// Silence reads as -100.0, the floor of gainToDecibels.
juce::String peakDb (const juce::AudioBuffer<float>& buffer)
{
    return juce::String (juce::Decibels::gainToDecibels (buffer.getMagnitude (0, buffer.getNumSamples())), 1);
}
} // namespace

PreSliceProcessingService::PreSliceProcessingService()
{
    log ("=== Constructor START ===");
    log ("=== Constructor END ===");
}

void PreSliceProcessingService::initialise()
{
    log ("=== initialise START ===");
    log ("=== initialise END ===");
}

void PreSliceProcessingService::shutdown()
{
    log ("=== shutdown START ===");
    log ("=== shutdown END ===");
}

// Share of the remaining distance that a one-pole smoother covers per sample. 10 ms at 44100 Hz
// gives about 0.00227, which covers some 63 percent of the way in 441 samples. A time of zero
// gives 1, a jump within one sample.
float PreSliceProcessingService::timeCoefficient (float sampleRate, float timeMs) noexcept
{
    if (timeMs <= 0.0f || sampleRate <= 0.0f)
        return 1.0f;
    // 999.99994 is 1 / 0.001 in single precision.
    return 1.0f - std::exp (-999.99994f / (sampleRate * timeMs));
}

void PreSliceProcessingService::prepare (double sampleRate, int samplesPerBlock)
{
    log ("=== prepare START ===");
    log ("  sampleRate: " + juce::String (sampleRate));
    log ("  samplesPerBlock: " + juce::String (samplesPerBlock));
    // The mutex is not recursive, so prepare must not be called by code that already holds it.
    const std::lock_guard<std::mutex> lock (mutex_);

    sampleRate_ = sampleRate;
    blockSize_ = juce::jmax (1, samplesPerBlock);
    const juce::dsp::ProcessSpec spec { sampleRate_, (juce::uint32) blockSize_, (juce::uint32) preparedChannels };

    log ("  Preparing NY compression LP filters (250Hz)...");
    // The filters share one set of coefficients, but each keeps its own memory, so the channels do
    // not mix.
    const auto coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (sampleRate_, (float) compressionLowPassHz);
    for (auto& filter : lowPass_)
    {
        filter.coefficients = coefficients;
        filter.prepare ({ sampleRate_, (juce::uint32) blockSize_, 1 });
        filter.reset();
    }
    compressionEnvelope_ = {};
    log ("  NY compression prepared");

    log ("  Preparing limiter...");
    // Takes over the pending settings together with their version, so the next processBuffer does
    // not apply them again.
    active_ = params_;
    appliedVersion_ = paramsVersion_;
    // Needs sampleRate_, set above, to turn times into coefficients.
    applySettings (active_);
    limiter_.prepare (spec);
    log ("  Limiter prepared");

    gate_.stage = GateState::closed;
    gate_.gain = 0.0f;
    gate_.holdCounter = 0;
    log ("  Gate initialized");
    expander_.envelopeDb = 0.0f;
    log ("  Expander initialized (deprecated)");

    prepared_ = true;
    log ("=== prepare END ===");
}

// Takes no lock, as it reads only the settings passed in and writes values used by the processing
// side.
void PreSliceProcessingService::applySettings (const PreSliceParams& settings)
{
    limiter_.setThreshold (settings.limiter.ceiling);
    limiter_.setRatio (limiterRatio);
    limiter_.setAttack (limiterAttackMs);
    limiter_.setRelease (settings.limiter.release);
    // Linear level for the final clip, capped at full scale: -6 dB gives about 0.501, while +3 dB
    // gives 1. At -200 dB or below it is 0.
    ceilingGain_ = juce::jmin (1.0f, juce::Decibels::decibelsToGain (settings.limiter.ceiling, -200.0f));

    const auto fs = (float) sampleRate_;
    gate_.attackCoef = timeCoefficient (fs, settings.gate.attack);
    gate_.releaseCoef = timeCoefficient (fs, settings.gate.release);
    expander_.attackCoef = timeCoefficient (fs, settings.expander.attack);
    expander_.releaseCoef = timeCoefficient (fs, settings.expander.release);
}

void PreSliceProcessingService::setParams (const PreSliceParams& params)
{
    log ("=== setParams START ===");
    {
        const std::lock_guard<std::mutex> lock (mutex_);
        params_ = params;
        // Raised even when the values are equal; processBuffer compares this number instead of
        // each setting. Logging follows after the lock is released, so it does not keep the audio
        // thread from the new settings.
        ++paramsVersion_;
    }
    log ("  Gate: enabled=" + trueFalse (params.gate.enabled) + ", threshold=" + juce::String (params.gate.threshold) + "dB");
    log ("  NY Compression: enabled=" + trueFalse (params.compressor.enabled) + ", amount="
         + juce::String (params.compressor.amount) + "%");
    log ("  Limiter: enabled=" + trueFalse (params.limiter.enabled) + ", ceiling=" + juce::String (params.limiter.ceiling)
         + "dB");
    log ("=== setParams END ===");
}

PreSliceParams PreSliceProcessingService::getParams() const
{
    const std::lock_guard<std::mutex> lock (mutex_);
    return params_;
}

// Clears only what the stages remember of past audio; settings and coefficients stay.
void PreSliceProcessingService::resetProcessors()
{
    limiter_.reset();
    compressionEnvelope_ = {};
    for (auto& filter : lowPass_)
        filter.reset();
    gate_.stage = GateState::closed;
    gate_.gain = 0.0f;
    gate_.holdCounter = 0;
    expander_.envelopeDb = 0.0f;
    fastEnvelope_ = 0.0f;
    slowEnvelope_ = 0.0f;
}

void PreSliceProcessingService::processBuffer (juce::AudioBuffer<float>& buffer, double sampleRate, bool realtime)
{
    if (! realtime)
    {
        log ("=== processBuffer START ===");
        log ("  channels: " + juce::String (buffer.getNumChannels()));
        log ("  samples: " + juce::String (buffer.getNumSamples()));
        log ("  sampleRate: " + juce::String (sampleRate));
    }

    if (buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0)
        return;

    // Also covers the first use without a prepare. It has to come before the lock below, because
    // prepare takes the same mutex.
    if (! prepared_ || std::abs (sampleRate_ - sampleRate) > 1.0)
    {
        if (! realtime)
            log ("  Re-preparing for new sample rate");
        prepare (sampleRate, buffer.getNumSamples());
    }

    if (! realtime)
    {
        log ("resetProcessors");
        resetProcessors();
    }

    {
        // The audio thread never waits: while another thread holds the lock it keeps the settings it has.
        std::unique_lock<std::mutex> lock (mutex_, std::defer_lock);
        if (realtime)
            lock.try_lock();
        else
            lock.lock();

        // paramsVersion_ may be read only with the lock held, hence the order of the two tests. If
        // the lock was not free, appliedVersion_ stays behind and a later buffer picks up the
        // change.
        if (lock.owns_lock() && appliedVersion_ != paramsVersion_)
        {
            active_ = params_;
            appliedVersion_ = paramsVersion_;
            // The copy is made, so a thread in setParams need not wait while the coefficients are
            // worked out.
            lock.unlock();
            applySettings (active_);
        }
    }
    const auto& settings = active_;

    if (! realtime)
        log ("  Processing chain: Gate=" + onOff (settings.gate.enabled) + " -> NYComp=" + onOff (settings.compressor.enabled)
             + " (amount=" + juce::String (settings.compressor.amount) + "%)" + " -> Limiter="
             + onOff (settings.limiter.enabled));

    if (settings.gate.enabled)
        processGate (buffer, settings.gate, realtime);
    if (settings.expander.enabled)
        processExpander (buffer, settings.expander, realtime);
    if (settings.compressor.enabled)
        processCompression (buffer, settings.compressor.amount, realtime);
    else if (! realtime)
        log ("NY Compression DISABLED in localParams");
    // Follows the compression because the low band added there can lift peaks above the ceiling.
    if (settings.limiter.enabled)
        processLimiter (buffer, settings.limiter.ceiling, realtime);
    if (settings.transient.enabled)
        processTransient (buffer, settings.transient, realtime);

    if (! realtime)
        log ("=== processBuffer END ===");
}

// A state machine that handles one state per sample: closed, attack, open, hold, release and back
// to closed. A new peak during hold returns to open; during release it returns to attack from the
// gain reached so far, so the level does not jump.
void PreSliceProcessingService::processGate (juce::AudioBuffer<float>& buffer, const PreSliceParams::Gate& gate,
                                             bool realtime)
{
    if (! realtime)
    {
        log ("processGate: threshold=" + juce::String (gate.threshold) + "dB");
        gate_.stage = GateState::closed;
        gate_.gain = 0.0f;
        gate_.holdCounter = 0;
    }

    // -40 dB becomes 0.01. At -100 dB or lower the threshold is 0: the first non-zero sample opens
    // the gate, and no peak can then fall below it to close it.
    const auto thresholdLin = gate.threshold > -100.0f ? std::pow (10.0f, gate.threshold * 0.05f) : 0.0f;
    // A stored hold may be any number: past an int of samples it holds for good (NaN not at all).
    const auto hold = (double) gate.hold * 0.001 * sampleRate_;
    // 10 ms at 44100 Hz is 441 samples.
    const auto holdSamples = hold > 0.0 ? (int) std::min (hold, (double) std::numeric_limits<int>::max()) : 0;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto peak = peakAt (buffer, i);
        switch (gate_.stage)
        {
            case GateState::closed:
                // The sample that opens the gate is itself still multiplied by the closed gain;
                // the rise starts with the next one.
                if (peak > thresholdLin)
                    gate_.stage = GateState::attack;
                break;
            case GateState::attack:
                // The gain approaches 1 without reaching it, so it snaps at 0.99, after about 4.6
                // times the attack time. The peak is not looked at here: even a short click opens
                // the gate fully before it can close.
                gate_.gain += (1.0f - gate_.gain) * gate_.attackCoef;
                if (gate_.gain >= 0.99f)
                {
                    gate_.gain = 1.0f;
                    gate_.stage = GateState::open;
                }
                break;
            case GateState::open:
                if (peak < thresholdLin)
                {
                    gate_.holdCounter = holdSamples;
                    gate_.stage = GateState::hold;
                }
                break;
            case GateState::hold:
                // Counted down before the test, so a hold of 0 goes to release on the first quiet
                // sample in this state.
                --gate_.holdCounter;
                if (peak > thresholdLin)
                    gate_.stage = GateState::open;
                else if (gate_.holdCounter <= 0)
                    gate_.stage = GateState::release;
                break;
            case GateState::release:
                // Mirrors the attack: the gain falls by a fixed share per sample and snaps to 0 at
                // 0.01, about 4.6 times the release time after leaving 1.
                gate_.gain -= gate_.gain * gate_.releaseCoef;
                if (gate_.gain <= 0.01f)
                {
                    gate_.gain = 0.0f;
                    gate_.stage = GateState::closed;
                }
                // Tested last so that a loud sample wins over the step to closed just above.
                if (peak > thresholdLin)
                    gate_.stage = GateState::attack;
                break;
            default:
                break;
        }
        applyGain (buffer, i, gate_.gain);
    }

    if (! realtime)
        log ("processGate: complete");
}

void PreSliceProcessingService::processExpander (juce::AudioBuffer<float>& buffer,
                                                 const PreSliceParams::Expander& expander, bool realtime)
{
    if (! realtime)
    {
        log ("processExpander (DEPRECATED): threshold=" + juce::String (expander.threshold) + "dB, ratio="
             + juce::String (expander.ratio));
        // Starts at 0 dB, so with a threshold below that the gain begins at 1 and sinks at release
        // speed if the audio opens quietly.
        expander_.envelopeDb = 0.0f;
    }

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto peak = peakAt (buffer, i);
        // Peaks of 0.0001 (-80 dB) or less count as -96 dB, which keeps log10 away from zero.
        const auto level = peak > 0.0001f ? std::max (-100.0f, 20.0f * std::log10 (peak)) : -96.0f;
        const auto coef = level > expander_.envelopeDb ? expander_.attackCoef : expander_.releaseCoef;
        expander_.envelopeDb += (level - expander_.envelopeDb) * coef;

        float gain = 1.0f;
        if (expander_.envelopeDb < expander.threshold)
        {
            // Always zero or below for ratios of 1 and up. With a threshold of -36 dB, a ratio of
            // 2 and an envelope at -46 dB it is 1 * 10 * -0.5 = -5 dB, a gain of about 0.56. From
            // -100 dB down the sample is silenced.
            const auto reduction = (expander.ratio - 1.0f) * (expander.threshold - expander_.envelopeDb) * (-1.0f / expander.ratio);
            gain = reduction <= -100.0f ? 0.0f : std::pow (10.0f, reduction * 0.05f);
        }
        applyGain (buffer, i, gain);
    }

    if (! realtime)
        log ("processExpander: complete");
}

// Leaves the dry signal at full level and adds a compressed, low-passed copy of it scaled by the
// amount, so 50 percent adds half of that copy. Each channel has its own envelope and filter,
// unlike the gate and expander, which share one gain.
void PreSliceProcessingService::processCompression (juce::AudioBuffer<float>& buffer, float amountPercent, bool realtime)
{
    const auto amount = amountPercent * 0.01f;
    if (amount < 0.001f)
    {
        if (! realtime)
            log ("processNYCompression: skipped (amount=0)");
        return;
    }

    if (! realtime)
    {
        compressionEnvelope_ = {};
        for (auto& filter : lowPass_)
            filter.reset();
        log ("NY-COMP: amount=" + juce::String (amountPercent) + "%, inputPeak=" + peakDb (buffer) + "dB");
    }

    // Channels beyond the number of filters pass through unchanged.
    const auto channels = std::min (buffer.getNumChannels(), (int) lowPass_.size());
    for (int c = 0; c < channels; ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        auto& envelope = compressionEnvelope_[(size_t) c];
        auto& filter = lowPass_[(size_t) c];
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = samples[i];
            const auto level = std::abs (x);
            // Closes a tenth of the gap per sample when rising and a thousandth when falling. From
            // 0.5, a sample at 1.0 lifts it to 0.55, which gives a gain of 1 - 0.05 * 0.75 =
            // 0.9625. These steps are per sample, so the real times shrink as the sample rate
            // grows.
            envelope = level + (envelope - level) * (level > envelope ? 0.9f : 0.999f);
            // Fixed shape: gain falls by 0.75 per unit of envelope above 0.5.
            const auto gain = envelope > 0.5f ? 1.0f - (envelope - 0.5f) * 0.75f : 1.0f;
            samples[i] = x + amount * filter.processSample (gain * x);
        }
    }

    if (! realtime)
    {
        log ("NY-COMP: outputPeak=" + peakDb (buffer) + "dB");
        log ("processNYCompression: complete");
    }
}

// The ceiling that takes effect was set by applySettings, in the compressor's threshold and in
// ceilingGain_; ceilingDb is only logged here.
void PreSliceProcessingService::processLimiter (juce::AudioBuffer<float>& buffer, float ceilingDb, bool realtime)
{
    if (! realtime)
        log ("processLimiter: ceiling=" + juce::String (ceilingDb) + "dB");

    // JUCE's own Limiter adds make-up gain from its threshold, so its peaks sit at full scale whatever the
    // threshold. Here the compressor holds each channel at the ceiling, the clip takes off its overshoot of a
    // few hundredths of a dB, and audio that stays under the ceiling passes untouched. Never above full scale.
    // The compressor is prepared for two channels; further channels are only clipped.
    const auto limited = (size_t) std::min (buffer.getNumChannels(), preparedChannels);
    juce::dsp::AudioBlock<float> block (buffer);
    auto firstTwo = block.getSubsetChannelBlock (0, limited);
    // The block refers to the buffer's own samples, so this changes them in place before the clip
    // reads them.
    limiter_.process (juce::dsp::ProcessContextReplacing<float> (firstTwo));
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        juce::FloatVectorOperations::clip (buffer.getWritePointer (channel), buffer.getReadPointer (channel), -ceilingGain_,
                                           ceilingGain_, buffer.getNumSamples());

    if (! realtime)
        log ("processLimiter: complete");
}

// Follows the peak with a fast and a slow envelope. Their difference is large at an onset, where
// the attack setting acts most, and near zero in steady sound, where the sustain setting does.
void PreSliceProcessingService::processTransient (juce::AudioBuffer<float>& buffer,
                                                  const PreSliceParams::Transient& transient, bool realtime)
{
    if (! realtime)
    {
        log ("processTransient (DEPRECATED): attack=" + juce::String (transient.attack * 100.0f) + "%, sustain="
             + juce::String (transient.sustain * 100.0f) + "%");
        fastEnvelope_ = 0.0f;
        slowEnvelope_ = 0.0f;
    }

    const auto fs = (float) sampleRate_;
    // Time constants are 0.1 ms for the fast rise, 20 ms for the slow rise and 100 ms for the fall
    // of both.
    const auto fastAttack = std::exp (-10000.0f / fs);
    const auto slowAttack = std::exp (-49.999996f / fs);
    const auto release = std::exp (-10.0f / fs);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto peak = peakAt (buffer, i);
        fastEnvelope_ = peak + (fastEnvelope_ - peak) * (peak > fastEnvelope_ ? fastAttack : release);
        slowEnvelope_ = peak + (slowEnvelope_ - peak) * (peak > slowEnvelope_ ? slowAttack : release);
        const auto difference = std::max (fastEnvelope_ - slowEnvelope_, 0.0f);
        // With both settings at 0 the gain is 1. A difference of 0.5 with attack 0.5 and sustain 0
        // gives 0.5 * 0.5 * 4 + 1 = 2; a difference of 0 with sustain 0.25 gives 1.5.
        const auto gain = ((1.0f - difference) * 2.0f * transient.sustain + 1.0f) * (difference * transient.attack * 4.0f + 1.0f);
        // Keeps the gain between -20 dB and about +12 dB, and above zero, so strongly negative
        // settings cannot flip the signal's sign.
        applyGain (buffer, i, juce::jlimit (0.1f, 4.0f, gain));
    }

    if (! realtime)
        log ("processTransient: complete");
}

} // namespace tx5
