/*
 * Makes variations of a stored target by mutating a copy of a base genome and running a copy of
 * the audio through shape stages, tone stages and a level guard. setTarget also derives a smoothed
 * loudness envelope with one value per target sample, and the envelope stages turn it into
 * per-sample gains. They therefore rely on the buffer still being aligned in time with the target,
 * which is why reversal comes after them. Target and overrides must be set before generating.
 */
#include "variation/SimpleVariationEngine.h"

#include "variation/EngineSeed.h"
#include "variation/PeakGuard.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace tx5
{

namespace
{
constexpr auto tag = "[SimpleEngine] ";
constexpr float envelopeEpsilon = 0.00000001f; // keeps the gain ratio finite where the envelope is 0

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// The function gets a bare sample without its position or channel, so this suits only stages that
// need no memory or envelope.
template <typename Function>
void forEachSample (juce::AudioBuffer<float>& buffer, Function&& function)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* data = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            data[i] = function (data[i]);
    }
}

// A loud variation ends at 0.6 and a quiet one at 0.4; subnormal samples become 0.
void applyLevelGuard (juce::AudioBuffer<float>& buffer)
{
    // Peaks from 0.1 to 0.95 pass unscaled. The flush to zero comes second because scaling down
    // can itself produce subnormal samples.
    guardPeak (buffer, 0.6f, 0.4f);
    forEachSample (buffer, [] (float x) { return std::abs (x) < std::numeric_limits<float>::min() ? 0.0f : x; });
}

// Covers the half-open range from begin to end and returns 0 when it is empty.
float maxOf (const std::vector<float>& values, size_t begin, size_t end)
{
    float m = 0.0f;
    for (auto i = begin; i < end; ++i)
        m = std::max (m, values[i]);
    return m;
}
} // namespace

// The frame count is the length divided by the hop, rounded up, which matches the number of passes
// of the analysis loop. For 44100 samples the window is 44, the hop 11 and the count 4010. Below
// 2000 samples the window is 1, so each sample is its own frame.
EnvelopeFraming envelopeFramingFor (int numSamples)
{
    EnvelopeFraming framing;
    framing.window = std::clamp (numSamples / 1000, 1, 512);
    framing.hop = std::max (framing.window / 4, 1);
    framing.frames = numSamples > 0 ? (numSamples + framing.hop - 1) / framing.hop : 0;
    return framing;
}

SimpleVariationEngine::SimpleVariationEngine()
    : baseGenome_ (makeDefaultGenomeConfig())
{
}

void SimpleVariationEngine::setTarget (const juce::AudioBuffer<float>& target, double sampleRate)
{
    log (juce::String (tag) + "setTarget ENTER");
    // The copy has to be in place before the envelope is computed, because that step reads target_
    // and not the argument.
    target_.makeCopyOf (target);
    sampleRate_ = sampleRate;
    computeTargetEnvelope();
    log (juce::String (tag) + "setTarget OK (sr=" + juce::String (sampleRate_) + ")");
}

void SimpleVariationEngine::setParameterOverrides (const std::map<std::string, double>& overrides)
{
    overrides_ = overrides;
}

// Works in three steps: average the channels to mono, take the RMS of overlapping frames, then
// stretch the frames back to one value per sample by linear interpolation. Since the channels are
// averaged first, content in opposite phase cancels and does not show in the envelope.
void SimpleVariationEngine::computeTargetEnvelope()
{
    const auto n = target_.getNumSamples();
    const auto numChannels = target_.getNumChannels();
    std::vector<float> mono ((size_t) n, 0.0f);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < n; ++i)
            mono[(size_t) i] += target_.getSample (c, i);
    if (numChannels > 1)
        for (auto& x : mono)
            x /= (float) numChannels;

    const auto framing = envelopeFramingFor (n);
    std::vector<float> frames;
    frames.reserve ((size_t) framing.frames);
    for (int s = 0; s < n; s += framing.hop)
    {
        const auto end = std::min (s + framing.window, n);
        double sum = 0.0;
        for (int i = s; i < end; ++i)
            sum += (double) mono[(size_t) i] * mono[(size_t) i];
        // The last frames may be cut short by the end of the target, so each is divided by the
        // samples it really holds; otherwise the tail would read too quiet.
        frames.push_back ((float) std::sqrt (sum / std::max (end - s, 1)));
    }

    // Fills the envelope with the first frame's value, which is the final result when there is
    // only one frame. An empty target gives an empty envelope, which the later stages test for.
    targetEnvelope_.assign ((size_t) n, frames.empty() ? 0.0f : frames.front());
    const auto numFrames = (int) frames.size();
    if (numFrames < 2)
        return;

    // The frames are spread evenly over the whole length by index, not placed at their start samples.
    for (int i = 0; i < n; ++i)
    {
        // Two or more frames imply at least two samples, so n - 1 is not zero here. With 5 samples
        // and 3 frames, sample 1 gives p = 0.5, halfway between frames 0 and 1.
        const auto p = (float) i / (float) (n - 1) * (float) (numFrames - 1);
        const auto k = (int) std::floor (p);
        const auto f = p - (float) k;
        // At the last sample k is already the final frame, so the upper neighbour is limited to
        // stay inside the vector.
        targetEnvelope_[(size_t) i] = (1.0f - f) * frames[(size_t) k] + f * frames[(size_t) std::min (k + 1, numFrames - 1)];
    }
}

std::vector<juce::AudioBuffer<float>> SimpleVariationEngine::generate (int count, std::optional<float> mutationRate,
                                                                       std::optional<float> mutationStrength)
{
    log (juce::String (tag) + "generate ENTER count=" + juce::String (count));
    std::vector<juce::AudioBuffer<float>> variations;
    // This test precedes the reserve, so without a target even a negative count returns an empty
    // list.
    if (target_.getNumSamples() == 0)
        return variations;

    variations.reserve ((size_t) count); // a negative count throws std::length_error here

    // An absent value stays absent, which leaves the choice to the genome's mutate.
    std::optional<double> rate, strength;
    if (mutationRate.has_value())
        rate = (double) *mutationRate;
    if (mutationStrength.has_value())
        strength = (double) *mutationStrength;

    for (int i = 0; i < count; ++i)
    {
        // Cancelling takes effect between variations; those already finished are still returned.
        if (isCancelled())
            break;

        // Each variation mutates a fresh clone, so changes do not build up from one to the next.
        auto genome = baseGenome_.clone();
        genome.mutate (rate, strength);
        // The last variation of a full batch is reversed for certain, and with a count of 1 that
        // is the only one. The overrides are written afterwards, so one for reverse_probability
        // still wins.
        if (i == count - 1)
            genome.values()["reverse_probability"] = 1.0;
        for (const auto& [name, value] : overrides_)
            genome.values()[name] = value;

        juce::AudioBuffer<float> variation;
        variation.makeCopyOf (target_);
        // The order matters: the saturation, compression and EQ act on the reshaped, possibly
        // reversed sound, and the guard comes last because the stages before it can push the peak
        // past full scale.
        applyShapeStage (variation, genome.values());
        applyToneStage (variation, genome.values());
        applyLevelGuard (variation);
        variations.push_back (std::move (variation));
    }

    log (juce::String (tag) + "generate DONE");
    return variations;
}

// Each parameter is read with a default at which its stage does nothing, and a stage is skipped
// when its value is close to that. The noise goes in before the tanh and the attack and decay
// shaping, so both act on it too.
void SimpleVariationEngine::applyShapeStage (juce::AudioBuffer<float>& buffer, const Values& values) const
{
    const auto amplitude = getParameter (values, "amplitude", 1.0);
    if (std::abs (amplitude - 1.0) >= 0.000001)
        forEachSample (buffer, [amplitude] (float x) { return (float) (x * amplitude); });

    const auto curve = getParameter (values, "envelope_curve", 1.0);
    if (std::abs (curve - 1.0) > 0.001)
        applyEnvelopeCurve (buffer, curve);

    const auto noise = getParameter (values, "noise_level", 0.0);
    if (noise > 0.001)
        addEnvelopeNoise (buffer, noise);

    const auto emphasis = getParameter (values, "harmonic_emphasis", 1.0);
    // Dividing by the emphasis keeps quiet samples near their level while loud ones flatten
    // towards 1 / emphasis: with emphasis 2, 0.9 becomes tanh(1.8) / 2 = 0.473.
    if (std::abs (emphasis - 1.0) > 0.001)
        forEachSample (buffer, [emphasis] (float x) { return (float) (std::tanh (emphasis * x) / emphasis); });

    const auto attack = getParameter (values, "attack_modifier", 1.0);
    const auto decay = getParameter (values, "decay_modifier", 1.0);
    if (std::abs (attack - 1.0) > 0.001 || std::abs (decay - 1.0) > 0.001)
        applyAttackDecay (buffer, attack, decay);

    const auto reverseProbability = getParameter (values, "reverse_probability", 0.0);
    if (reverseProbability > 0.0)
    {
        std::mt19937 generator (randomDeviceSeed());
        // The draw is from [0, 1), so a probability of 1 always reverses.
        if (std::uniform_real_distribution<double> (0.0, 1.0) (generator) < reverseProbability)
            buffer.reverse (0, buffer.getNumSamples());
    }
}

void SimpleVariationEngine::applyToneStage (juce::AudioBuffer<float>& buffer, const Values& values) const
{
    const auto mix = getParameter (values, "saturation_mix", 0.0);
    // Blends the driven and the plain sample: with mix 0.5, an input of 0.5 becomes 0.5 * 0.762 +
    // 0.5 * 0.5 = 0.631.
    if (mix > 0.01)
        forEachSample (buffer, [mix] (float x) { return (float) (mix * std::tanh (2.0 * x) + (1.0 - mix) * x); });

    const auto enhance = getParameter (values, "harmonic_enhance", 0.0);
    // This adds to the sample instead of blending, so the level rises: with enhance 0.5, an input
    // of 0.5 becomes 0.5 + 0.905 * 0.15 = 0.636.
    if (enhance > 0.01)
        forEachSample (buffer, [enhance] (float x) { return (float) (x + std::tanh (3.0 * x) * enhance * 0.3); });

    const auto ratio = getParameter (values, "compression_ratio", 1.0);
    if (ratio > 1.01)
        forEachSample (buffer, [ratio] (float x)
        {
            const auto magnitude = std::abs (x);
            if (magnitude <= 0.5f)
                return x;
            // Only the part above 0.5 is divided, so the curve has no jump at the threshold. With
            // ratio 4, 0.9 becomes 0.5 + 0.4 / 4 = 0.6, and copysign restores the sign.
            return std::copysign ((float) (0.5 + (magnitude - 0.5) / ratio), x);
        });

    const auto low = getParameter (values, "eq_low_gain", 1.0);
    const auto mid = getParameter (values, "eq_mid_gain", 1.0);
    const auto high = getParameter (values, "eq_high_gain", 1.0);
    if (std::abs (low - 1.0) > 0.01 || std::abs (mid - 1.0) > 0.01 || std::abs (high - 1.0) > 0.01)
        applyThreeBandEq (buffer, low, mid, high);
}

// Raises the envelope, relative to its peak, to the exponent and applies the ratio of new to old
// envelope as a gain. With peak 1 and exponent 2, an envelope of 0.25 becomes 0.0625, a gain of
// 0.25; exponent 0.5 gives 0.5, a gain of 2. The loudest point keeps its level.
void SimpleVariationEngine::applyEnvelopeCurve (juce::AudioBuffer<float>& buffer, double exponent) const
{
    if (targetEnvelope_.empty())
        return;
    const auto peak = maxOf (targetEnvelope_, 0, targetEnvelope_.size());
    // A silent target has no shape to bend, and dividing by its peak would give NaN.
    if (peak <= 0.0f)
        return;

    const auto n = std::min ((int) targetEnvelope_.size(), buffer.getNumSamples());
    for (int i = 0; i < n; ++i)
    {
        const auto envelope = targetEnvelope_[(size_t) i];
        const auto shaped = peak * std::pow (std::max (envelope / peak, 0.0f), (float) exponent);
        const auto gain = shaped / (envelope + envelopeEpsilon);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, i, buffer.getSample (c, i) * gain);
    }
}

// Adds white noise that follows the target's envelope and is scaled by the buffer's own loudness.
// With level 0.1, envelope 0.5 and signal level 0.2, the noise stays within 0.01.
void SimpleVariationEngine::addEnvelopeNoise (juce::AudioBuffer<float>& buffer, double level) const
{
    std::mt19937 generator (randomDeviceSeed());
    const auto numChannels = buffer.getNumChannels();
    const auto n = buffer.getNumSamples();

    // The loudness is measured over all channels before any noise is added, so the noise cannot
    // raise its own scale.
    double rmsSum = 0.0;
    for (int c = 0; c < numChannels; ++c)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) buffer.getSample (c, i) * buffer.getSample (c, i);
        rmsSum += std::sqrt (sum / std::max (n, 1));
    }
    const auto signalLevel = rmsSum / std::max (numChannels, 1);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* data = buffer.getWritePointer (c);
        for (int k = 0; k < n; ++k)
        {
            // 24 random bits scaled to [-1, 1).
            const auto u = (double) (generator() >> 8) * (1.0 / 8388608.0) - 1.0;
            // Samples past the end of the envelope reuse its last value; without an envelope the
            // noise is even.
            const auto e = targetEnvelope_.empty() ? 1.0 : (double) targetEnvelope_[(size_t) std::min (k, (int) targetEnvelope_.size() - 1)];
            data[k] = (float) (data[k] + u * level * (e * signalLevel));
        }
    }
}

// Splits the envelope at its peak and bends the two sides with separate exponents, then applies
// new over old envelope as a gain. With envelope 0.2, 0.8, 1.0 and attack 2, the normaliser is
// 0.8, so 0.2 becomes 0.8 * 0.25 * 0.25 = 0.05, a gain of 0.25, while 0.8 stays.
void SimpleVariationEngine::applyAttackDecay (juce::AudioBuffer<float>& buffer, double attack, double decay) const
{
    const auto length = targetEnvelope_.size();
    if (length == 0)
        return;

    size_t peakIndex = 0;
    float running = 0.0f;
    // The strict comparison keeps the first of several equal peaks, so a plateau belongs to the
    // decay side.
    for (size_t i = 0; i < length; ++i)
        if (targetEnvelope_[i] > running)
        {
            running = targetEnvelope_[i];
            peakIndex = i;
        }

    // A copy is bent because the untouched envelope is still needed as the divisor below.
    auto shaped = targetEnvelope_;
    if (peakIndex > 0 && std::abs (attack - 1.0) > 0.001)
    {
        // The normaliser is the largest value before the peak, not the peak.
        const auto m = maxOf (shaped, 0, peakIndex);
        if (m > 0.0f)
            for (size_t j = 0; j < peakIndex; ++j)
                shaped[j] = m * std::pow (shaped[j] / m, (float) attack);
    }
    if (peakIndex < length - 1 && std::abs (decay - 1.0) > 0.001)
    {
        // This range includes the peak, so the peak is the normaliser and keeps its own value.
        const auto m = maxOf (shaped, peakIndex, length);
        if (m > 0.0f)
            for (auto j = peakIndex; j < length; ++j)
                shaped[j] = m * std::pow (shaped[j] / m, (float) decay);
    }

    const auto n = std::min ((int) length, buffer.getNumSamples());
    for (int j = 0; j < n; ++j)
    {
        const auto gain = shaped[(size_t) j] / (targetEnvelope_[(size_t) j] + envelopeEpsilon);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, j, buffer.getSample (c, j) * gain);
    }
}

// Adds each band's filtered signal, weighted by its gain minus 1, to the dry sample, so a band at
// gain 1 contributes nothing. With low at 1.5, half of the low-passed signal is added. The cutoffs
// are fixed, so 2000 Hz must not exceed half the sample rate.
void SimpleVariationEngine::applyThreeBandEq (juce::AudioBuffer<float>& buffer, double low, double mid, double high) const
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto lowPass200 = Coefficients::makeLowPass (sampleRate_, 200.0f);
    const auto highPass2000 = Coefficients::makeHighPass (sampleRate_, 2000.0f);
    const auto lowPass2000 = Coefficients::makeLowPass (sampleRate_, 2000.0f);
    const auto highPass200 = Coefficients::makeHighPass (sampleRate_, 200.0f);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        // The filters carry state from sample to sample, so every channel gets its own set,
        // starting from rest.
        juce::dsp::IIR::Filter<float> lowFilter (lowPass200), highFilter (highPass2000);
        juce::dsp::IIR::Filter<float> midLowPass (lowPass2000), midHighPass (highPass200);
        auto* data = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto dry = data[i];
            const auto lowBand = lowFilter.processSample (dry);
            const auto highBand = highFilter.processSample (dry);
            // The mid band is a low-pass at 2000 Hz followed by a high-pass at 200 Hz.
            const auto midBand = midHighPass.processSample (midLowPass.processSample (dry));
            data[i] = (float) (dry + (low - 1.0) * lowBand + (mid - 1.0) * midBand + (high - 1.0) * highBand);
        }
    }
}

} // namespace tx5
