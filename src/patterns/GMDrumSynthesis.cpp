/*
 * Renders short mono drum sounds from formulas, one sample at a time at 44100 Hz. synthesiseDrum
 * picks a recipe by category, and each recipe hands render a function that mixes decaying sines,
 * noise or a click. Pitch sweeps and noise carry state from sample to sample, held in the recipe
 * for one call only. synthesisedDrumName covers the same categories, so a sound and its name go
 * together.
 */
#include "patterns/GMDrumSynthesis.h"

#include "core/RandomSeed.h"

#include <cmath>
#include <cstdint>
#include <random>

namespace tx5
{

namespace
{
constexpr float rate = 44100.0f;
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr std::uint32_t snareSeed = 42; // the snare sounds the same in every run

float unitNoise (std::mt19937& engine)
{
    // Keeps the top 24 bits, which a float holds exactly, so the result lies in 0 to just under 1
    // and cannot round up to 1.
    return (float) (engine() >> 8) * (1.0f / 16777216.0f);
}

/** A running phase in cycles, advanced before it is used, so the first sample already has moved on. */
struct Phase
{
    float cycles = 0.0f;

    float advance (float frequency)
    {
        // Summing the steps keeps the wave continuous while the frequency changes. At 441 Hz each
        // sample adds 0.01 of a cycle.
        cycles += frequency / rate;
        return cycles;
    }
};

/** A sine of a fixed frequency at sample i, taken from the index rather than a running phase. */
float fixedSine (float frequency, int i)
{
    return std::sin (twoPi * frequency * (float) i / rate);
}

/** An exponentially decaying click at the start, counted in samples. */
float click (float level, float decayPerSample, int i, int length)
{
    // The cut at length is abrupt but small: the kick's click has decayed from 0.4 to about 0.003
    // by sample 99.
    return i < length ? level * std::exp (-decayPerSample * (float) i) : 0.0f;
}

// Calls sampleAt exactly once per sample in rising order; the phases and noise engines captured by
// the recipes depend on that.
template <typename SampleFunction>
juce::AudioBuffer<float> render (SampleFunction&& sampleAt)
{
    juce::AudioBuffer<float> buffer (1, synthesisedDrumLength);
    buffer.clear();
    auto* out = buffer.getWritePointer (0);
    for (int i = 0; i < synthesisedDrumLength; ++i)
        out[i] = sampleAt (i, (float) i / rate);
    return buffer;
}

juce::AudioBuffer<float> kick()
{
    Phase phase;
    return render ([&] (int i, float t) {
        // The pitch falls from 200 Hz towards 50 Hz.
        const float p = phase.advance (50.0f + 150.0f * std::exp (-20.0f * t));
        return 0.8f * std::exp (-15.0f * t) * std::sin (twoPi * p) + click (0.4f, 0.05f, i, 100);
    });
}

juce::AudioBuffer<float> snare()
{
    Phase phase;
    std::mt19937 engine (snareSeed);
    return render ([&] (int i, float t) {
        const float u = unitNoise (engine);
        const float p = phase.advance (140.0f + 200.0f * std::exp (-15.0f * t));
        // The noise is shifted to centre on zero, within 0.3375 either way, and outlasts the tone,
        // which decays faster.
        return (0.675f * u - 0.3375f) * std::exp (-12.0f * t) + 0.2625f * std::exp (-20.0f * t) * std::sin (twoPi * p)
               + click (0.375f, 0.06f, i, 100);
    });
}

juce::AudioBuffer<float> hiHat()
{
    std::mt19937 engine (randomDeviceSeed());
    return render ([&] (int i, float t) {
        const float u = unitNoise (engine);
        // The parts sum to at most 0.6 before the decay, which has a time constant of 25 ms.
        return (0.7f * u - 0.35f + 0.1f * fixedSine (12000.0f, i) + 0.15f * fixedSine (8000.0f, i))
               * std::exp (-40.0f * t);
    });
}

juce::AudioBuffer<float> percussion()
{
    Phase phase;
    return render ([&] (int i, float t) {
        const float p = phase.advance (200.0f + 180.0f * std::exp (-8.0f * t));
        // The second and third harmonics use the same phase, so they stay locked to the
        // fundamental through the sweep.
        const float tone = std::sin (twoPi * p) + 0.35f * std::sin (2.0f * twoPi * p) + 0.15f * std::sin (3.0f * twoPi * p);
        return 0.7f * std::exp (-9.0f * t) * tone + click (0.28f, 0.08f, i, 80);
    });
}

juce::AudioBuffer<float> tom()
{
    Phase phase;
    return render ([&] (int, float t) {
        const float p = phase.advance (100.0f + 200.0f * std::exp (-8.0f * t));
        return 0.7f * std::exp (-8.0f * t) * std::sin (twoPi * p);
    });
}

juce::AudioBuffer<float> cymbal()
{
    std::mt19937 engine (randomDeviceSeed());
    return render ([&] (int i, float t) {
        const float u = unitNoise (engine);
        // The slowest decay of the six sounds, about a third of a second to fall to 37 percent.
        return std::exp (-3.0f * t)
               * (0.4f * u - 0.2f + 0.15f * fixedSine (3000.0f, i) + 0.125f * fixedSine (5500.0f, i)
                  + 0.1f * fixedSine (8200.0f, i) + 0.075f * fixedSine (11000.0f, i));
    });
}
} // namespace

juce::AudioBuffer<float> synthesiseDrum (DrumCategory category)
{
    switch (category)
    {
        case DrumCategory::Kick:   return kick();
        case DrumCategory::Snare:  return snare();
        case DrumCategory::HiHat:  return hiHat();
        case DrumCategory::Tom:    return tom();
        case DrumCategory::Cymbal: return cymbal();
        case DrumCategory::Perc:   return percussion();
        // Other categories give one channel with no samples, so check the length before use.
        default:                   return juce::AudioBuffer<float> (1, 0);
    }
}

juce::String synthesisedDrumName (DrumCategory category)
{
    switch (category)
    {
        case DrumCategory::Kick:   return "KICK";
        case DrumCategory::Snare:  return "SNARE";
        case DrumCategory::HiHat:  return "HIHAT";
        case DrumCategory::Tom:    return "TOM";
        case DrumCategory::Cymbal: return "CYMBAL";
        case DrumCategory::Perc:   return "PERCUSSION";
        // Empty for the same categories that synthesiseDrum leaves without samples; keep the two
        // switches in step.
        default:                   return {};
    }
}

} // namespace tx5
