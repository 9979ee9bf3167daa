#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tx5
{

/** The colours of a stem row: one per 10 ms slice, each mixed from the preview page's band colours by the
    share of energy in a Hann-windowed 2048-point spectrum of the slice. Empty and silent slices are grey.
    Any thread; no state. */
std::vector<juce::Colour> analyseStemColours (const juce::AudioBuffer<float>& audio, double sampleRate);

} // namespace tx5
