/*
 * Shapes a band in one pass: processBand turns the settings into coefficients, gains and gate
 * limits, packs them into a ShapingChain, and runOverChannelPairs feeds it samples two channels at
 * a time. Filter memory and envelope live inside the stage object and not in BandProcessor, so
 * calls do not affect each other. The in-place filters use the same runner with a single
 * FilterStage. computeEnvelope stands apart and only reads peaks.
 */
#include "patterns/BandProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace tx5
{

namespace
{
constexpr float filterQ = 0.707f;
constexpr float activeThreshold = 0.001f;

/** Two channels in the first two lanes of one vector (the other lanes are unused): each operation is the
    scalar one on every lane, so the samples are those of a channel-by-channel run, at about half the
    instructions. */
typedef float Lanes __attribute__ ((vector_size (16)));
// A comparison of two Lanes gives integer lanes with all bits set or none, which the conditional
// operator then uses to select per lane.
typedef std::int32_t LaneMask __attribute__ ((vector_size (16)));

Lanes splat (float value) noexcept
{
    return Lanes { value, value, value, value };
}

Lanes absolute (Lanes x) noexcept
{
    // The casts reinterpret the bits and convert nothing. Clearing the top bit of a float drops
    // its sign, so -0.5 becomes 0.5.
    return (Lanes) ((LaneMask) x & LaneMask { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff });
}

/** One second-order section: the arithmetic of juce::dsp::IIR::Filter, without its per-sample checks. */
struct Biquad
{
    // Expects five values in JUCE's order, b0, b1, b2, a1, a2, already divided by a0.
    explicit Biquad (const float* c) : b0 (splat (c[0])), b1 (splat (c[1])), b2 (splat (c[2])), a1 (splat (c[3])),
                                        a2 (splat (c[4]))
    {
    }

    Lanes process (Lanes input, Lanes& s0, Lanes& s1) const noexcept
    {
        const auto output = (b0 * input) + s0;
        // s0 must be updated before s1, because it needs the s1 left by the previous sample.
        s0 = (b1 * input) - (a1 * output) + s1;
        s1 = (b2 * input) - (a2 * output);
        return output;
    }

    Lanes b0, b1, b2, a1, a2;
};

/** Runs process (lanes) over the buffer's channels, two at a time, each from a zero state. */
template <typename Stage>
void runOverChannelPairs (const juce::AudioBuffer<float>& in, juce::AudioBuffer<float>& out, const Stage& start)
{
    const auto samples = in.getNumSamples();
    for (int c = 0; c < in.getNumChannels(); c += 2)
    {
        // With an odd channel count the last channel runs beside a lane of zeros, and the null
        // right pointers are never dereferenced.
        const auto paired = c + 1 < in.getNumChannels();
        const auto* left = in.getReadPointer (c);
        const auto* right = paired ? in.getReadPointer (c + 1) : nullptr;
        auto* leftOut = out.getWritePointer (c);
        auto* rightOut = paired ? out.getWritePointer (c + 1) : nullptr;
        // A fresh copy for each pair is what resets the state; reusing one stage would let the
        // tail of one pair leak into the next.
        auto stage = start;
        for (int i = 0; i < samples; ++i)
        {
            // Both inputs are read before either output is written at the same index, so in and
            // out may be the same buffer.
            const auto result = stage.process (Lanes { left[i], paired ? right[i] : 0.0f, 0.0f, 0.0f });
            leftOut[i] = result[0];
            if (paired)
                rightOut[i] = result[1];
        }
    }
}

struct FilterStage
{
    Lanes process (Lanes input) noexcept { return biquad.process (input, s0, s1); }

    Biquad biquad;
    Lanes s0 {}, s1 {};
};

void filterInPlace (juce::AudioBuffer<float>& buffer, const juce::dsp::IIR::Coefficients<float>::Ptr& coefficients)
{
    // Biquad reads five coefficients, which only a second-order design supplies.
    jassert (coefficients->getFilterOrder() == 2);
    runOverChannelPairs (buffer, buffer, FilterStage { Biquad (coefficients->getRawCoefficients()) });
}

float limitCutoff (float cutoffHz, double sampleRate)
{
    auto cutoff = juce::jmax (20.0f, cutoffHz);
    // The upper limit is applied last and so wins over the 20 Hz minimum. At 44100 Hz it is 19845
    // Hz, which stays below half the sample rate as the filter design requires.
    return juce::jmin (cutoff, (float) (0.45 * sampleRate));
}

/** Follows the level with a fast-attack, slow-release envelope and raises each sample by how far it rises
    above it. */
struct TransientBooster
{
    Lanes process (Lanes sample) noexcept
    {
        const auto zero = splat (0.0f), one = splat (1.0f);
        const auto level = absolute (sample);
        // Chosen per lane, so one channel can be in attack while the other releases. The smaller
        // coefficient keeps less of the old envelope and so follows faster.
        const auto coefficient = level > envelope ? attack : release;
        envelope = (one - coefficient) * level + coefficient * envelope;
        // Lanes whose envelope is too small divide by it too; their quotient is not used.
        const auto rise = envelope > splat (0.0001f) ? (level - envelope) / envelope : zero;
        // The rise is relative to the envelope and capped at 1, reached once the level is twice
        // the envelope. Level 0.6 over envelope 0.4 gives 0.5, so half of the extra gain is
        // applied.
        const auto limited = one < rise ? one : rise;
        // A level below the envelope gives a negative rise, which becomes 0, so decaying samples
        // keep their gain of 1.
        const auto transient = rise > zero ? limited : zero;
        return sample * (one + transient * extra);
    }

    Lanes attack, release, extra;
    Lanes envelope {};
};

/** One band's shaping: high-pass, low-pass, transient boost, then the floor and ceiling gates (a sample the
    floor silences has level 0, which no ceiling removes), in one pass over the samples. */
struct ShapingChain
{
    // The order matters: the booster follows the filtered level, and the gates judge the sample
    // after boosting, so a boost can lift a sample over the floor or push it past the ceiling.
    Lanes process (Lanes sample) noexcept
    {
        if (useHighPass)
            sample = highPass.process (sample);
        if (useLowPass)
            sample = lowPass.process (sample);
        if (useBoost)
            sample = booster.process (sample);
        const auto level = absolute (sample);
        // Both comparisons are strict, so a sample exactly at a limit passes.
        return ((level < gateLow) | (level > gateHigh)) ? splat (0.0f) : sample;
    }

    bool useHighPass, useLowPass, useBoost;
    FilterStage highPass, lowPass;
    TransientBooster booster;
    Lanes gateLow, gateHigh;
};
} // namespace

BandProcessor::BandProcessor()
{
    juce::Logger::writeToLog ("[BandProcessor] Initialized");
}

juce::AudioBuffer<float> BandProcessor::processBand (const juce::AudioBuffer<float>& band, double sampleRate,
                                                     float lowHz, float highHz, const BandSettings& settings) const
{
    const auto channels = band.getNumChannels();
    const auto samples = band.getNumSamples();
    juce::AudioBuffer<float> out (channels, samples);
    // An empty band returns early with its channel count kept.
    if (samples == 0)
        return out;

    // Trims move the edges inwards by a share of this width. For a band of 200 to 1000 Hz, a
    // lowCut of 0.25 puts the high-pass at 400 Hz and a highCut of 0.25 puts the low-pass at 800
    // Hz.
    const auto width = highHz - lowHz;
    const auto useFloor = settings.floorEnabled && settings.floor > activeThreshold;
    const auto useCeiling = settings.ceilEnabled && settings.ceil < 0.999f;
    const auto highPass = juce::dsp::IIR::Coefficients<float>::makeHighPass (
        sampleRate, limitCutoff (lowHz + settings.lowCut * width, sampleRate), filterQ);
    const auto lowPass = juce::dsp::IIR::Coefficients<float>::makeLowPass (
        sampleRate, limitCutoff (highHz - settings.highCut * width, sampleRate), filterQ);
    // Aggregate initialisation, so the values must stay in the declaration order of ShapingChain
    // and TransientBooster. The exponents give time constants of 1 ms for attack and 100 ms for
    // release. The extra gain is stored minus 1, so 6 dB becomes about 0.995. A gate that is off
    // gets 0 or infinity, limits no level can cross.
    const ShapingChain chain { settings.lowCut > activeThreshold,
                               settings.highCut > activeThreshold,
                               settings.transientBoostDb > 0.1f,
                               FilterStage { Biquad (highPass->getRawCoefficients()) },
                               FilterStage { Biquad (lowPass->getRawCoefficients()) },
                               { splat ((float) std::exp (-1000.0 / sampleRate)),
                                 splat ((float) std::exp (-10.0 / sampleRate)),
                                 splat (juce::Decibels::decibelsToGain (settings.transientBoostDb, -1000.0f) - 1.0f) },
                               splat (useFloor ? settings.floor : 0.0f),
                               splat (useCeiling ? settings.ceil : std::numeric_limits<float>::infinity()) };
    runOverChannelPairs (band, out, chain);
    return out;
}

void BandProcessor::applyHighPass (juce::AudioBuffer<float>& buffer, float cutoffHz, double sampleRate)
{
    filterInPlace (buffer, juce::dsp::IIR::Coefficients<float>::makeHighPass (sampleRate, limitCutoff (cutoffHz, sampleRate),
                                                                             filterQ));
}

void BandProcessor::applyLowPass (juce::AudioBuffer<float>& buffer, float cutoffHz, double sampleRate)
{
    filterInPlace (buffer, juce::dsp::IIR::Coefficients<float>::makeLowPass (sampleRate, limitCutoff (cutoffHz, sampleRate),
                                                                            filterQ));
}

std::vector<float> BandProcessor::computeEnvelope (const juce::AudioBuffer<float>& buffer, int numPoints)
{
    // A negative count is raised to 0 and yields an empty vector.
    std::vector<float> points ((size_t) juce::jmax (0, numPoints), 0.0f);
    const auto samples = buffer.getNumSamples();
    if (samples == 0 || numPoints < 1)
        return points;

    // 1000 samples over 100 points give spans of 10. With fewer samples than points the span is
    // held at 1, so 3 samples fill three points.
    const auto span = juce::jmax (1, samples / numPoints);
    for (int k = 0; k < numPoints; ++k)
    {
        const auto start = k * span;
        // Reached only when there are more points than samples; the remaining points keep their
        // initial 0.
        if (start >= samples)
            break;
        const auto length = juce::jmin (span, samples - start);
        float peak = 0.0f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            peak = juce::jmax (peak, buffer.getMagnitude (c, start, length));
        points[(size_t) k] = juce::jmin (peak, 1.0f);
    }
    return points;
}

} // namespace tx5
