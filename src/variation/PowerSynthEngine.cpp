/*
 * Synthesises percussive one-channel sounds from random draws and the stored sample rate. For each
 * variation the shared generator first picks the kind of sound and then its few parameters, while
 * a noise burst takes its samples from a separately seeded generator. The rate must be set before
 * generating, as it fixes both the buffer lengths and the pitch.
 */
#include "variation/PowerSynthEngine.h"

#include "core/RandomSeed.h"
#include "variation/SynthesisSupport.h"

#include <cmath>
#include <random>

namespace tx5
{

namespace
{
float uniform (std::mt19937& generator, float min, float max)
{
    return min + (max - min) * synthesis::unitFloat (generator);
}

// At least one sample is returned, so the buffers made from it are never empty.
int samplesFor (double seconds, double sampleRate)
{
    return std::max (1, (int) std::round (seconds * sampleRate));
}
} // namespace

void PowerSynthEngine::setTarget (const juce::AudioBuffer<float>&, double sampleRate)
{
    sampleRate_ = sampleRate;
}

std::vector<juce::AudioBuffer<float>> PowerSynthEngine::generate (int count, std::optional<float>, std::optional<float>)
{
    return synthesis::generateVariations (count, cancelFlag_, [this] (int, std::mt19937& generator)
    {
        // The draw lies in [0, 1), so 0.6 and above selects the burst in 40 % of cases.
        if (synthesis::unitFloat (generator) >= 0.6f)
            return renderNoiseBurst (0.35, uniform (generator, 0.6f, 0.95f));

        const auto start = uniform (generator, 50.0f, 90.0f);
        // The two ranges overlap between 50 and 60 Hz, so the end frequency can lie above the
        // start.
        const auto end = uniform (generator, 30.0f, 60.0f);
        const auto n = samplesFor (0.4, sampleRate_);
        // At 44100 Hz, n is 17640 and last is 17639, so x runs from exactly 0 to 1. The lower
        // bound of 1 avoids a division by zero for a single sample.
        const auto last = (double) std::max (n - 1, 1);
        juce::AudioBuffer<float> sweep (1, n);
        auto* data = sweep.getWritePointer (0);
        for (int j = 0; j < n; ++j)
        {
            // The phase is time times the momentary frequency, both curves over the buffer's length.
            const auto x = j / last;
            const auto f = end + (start - end) * std::exp (-6.0 * x);
            data[j] = (float) (std::sin (juce::MathConstants<double>::twoPi * (j / sampleRate_) * f) * std::exp (-8.0 * x));
        }
        return sweep;
    });
}

// The noise and the sine are summed before one shared decay. With noiseMix 0.95 the sum stays
// within 0.95 + 0.05 * 0.3 = 0.965, and with 0.6 within 0.72, so the mixes that generate draws
// need no level guard.
juce::AudioBuffer<float> PowerSynthEngine::renderNoiseBurst (double seconds, float noiseMix) const
{
    const auto n = samplesFor (seconds, sampleRate_);
    const auto last = (double) std::max (n - 1, 1);
    std::mt19937 noise (randomDeviceSeed());
    juce::AudioBuffer<float> burst (1, n);
    auto* data = burst.getWritePointer (0);
    for (int k = 0; k < n; ++k)
    {
        const auto body = std::sin (juce::MathConstants<double>::twoPi * 180.0 * k / sampleRate_) * (1.0 - noiseMix) * 0.3;
        data[k] = (float) ((synthesis::noiseSample (noise) * noiseMix + body) * std::exp (-10.0 * k / last));
    }
    return burst;
}

} // namespace tx5
