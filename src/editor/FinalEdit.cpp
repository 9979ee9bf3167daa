/*
 * Cuts and fades rendered audio by fractional positions, and compares the inputs of two final
 * edits. Trimming has to come first, because the fades are placed on the length it leaves.
 */
#include "editor/FinalEdit.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tx5::tx4juce
{
namespace
{
int samplesAt (int length, float fraction)
{
    // Limited before the cast, as an out-of-range double to int conversion is undefined. Positive
    // infinity gives the full length; NaN and negative infinity give 0.
    const auto position = std::round ((double) length * (double) fraction);
    if (! std::isfinite (position))
        return fraction > 0.0f ? length : 0;
    return juce::jlimit (0, length, (int) juce::jlimit (-1.0e9, 1.0e9, position));
}
} // namespace

void applyTrimAndFades (juce::AudioBuffer<float>& audio, const EditFractions& edits)
{
    auto length = audio.getNumSamples();
    const auto channels = audio.getNumChannels();
    if (channels == 0 || length == 0)
        return;

    auto start = samplesAt (length, edits.trimStart);
    auto end = samplesAt (length, edits.trimEnd);
    if (end < start)
        std::swap (start, end);
    if (end - start > 0 && (start > 0 || end < length))
    {
        juce::AudioBuffer<float> trimmed (channels, end - start);
        for (int channel = 0; channel < channels; ++channel)
        {
            // A new AudioBuffer's samples are uninitialised, so even a silent source needs an
            // explicit clear.
            if (audio.hasBeenCleared())
                trimmed.clear (channel, 0, end - start);
            else
                trimmed.copyFrom (channel, 0, audio, channel, start, end - start);
        }
        audio = std::move (trimmed);
        length = audio.getNumSamples();
    }

    const auto fadeInEnd = samplesAt (length, edits.fadeIn);
    const auto fadeOutStart = samplesAt (length, edits.fadeOut);
    for (int channel = 0; channel < channels; ++channel)
    {
        auto* samples = audio.getWritePointer (channel);
        for (int k = 0; k < fadeInEnd; ++k)
            samples[k] *= (float) k / (float) fadeInEnd;
        // With 100 samples and a start at 80, the gain falls from 20 / 20 = 1 to 1 / 20 = 0.05 on
        // the last sample, never quite to zero. Where the fades overlap, both gains apply.
        for (int k = fadeOutStart; k < length; ++k)
            samples[k] *= juce::jlimit (0.0f, 1.0f, (float) (length - k) / (float) (length - fadeOutStart));
    }
}

bool operator== (const FinalEditInputs& a, const FinalEditInputs& b)
{
    const auto sameEffect = [] (const WaveEditorState::EffectState& x, const WaveEditorState::EffectState& y)
    { return x.id == y.id && x.type == y.type && x.bypassed == y.bypassed && x.params == y.params; };
    // Positions match only when exactly equal, without tolerance; the four-iterator std::equal
    // also rejects lists of different lengths.
    const auto& p = a.positions;
    const auto& q = b.positions;
    return p.fadeIn == q.fadeIn && p.fadeOut == q.fadeOut && p.trimStart == q.trimStart && p.trimEnd == q.trimEnd
           && std::equal (a.effects.begin(), a.effects.end(), b.effects.begin(), b.effects.end(), sameEffect);
}

} // namespace tx5::tx4juce
