#pragma once

#include "editor/viewer/EditFractions.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tx5::tx4juce
{

/** The peak envelopes the waveform viewer draws: one non-negative peak per point, in sample order. */
namespace waveformDisplay
{

/** 1000 points over the first 1000 blocks of n / 1000 samples (1 when that is below 2) of the channel mean;
    points past the audio are 0. Empty for no samples. */
std::vector<float> overview (const juce::AudioBuffer<float>& audio);

/** The channel mean of the first numSamples of the source (fewer when it is shorter), trimmed and faded, as
    peaks of len / 1000 samples (1 when that is below 2): len points up to 1999, else 1000 to 1500. */
std::vector<float> withEdits (const juce::AudioBuffer<float>& source, int numSamples, const EditFractions& edits);

/** As withEdits over the whole buffer, a single channel taken as is, rounded fade lengths without the rest
    thresholds, then the gain (0 at -100 dB or less). Empty for a buffer without samples or channels. */
std::vector<float> processed (const juce::AudioBuffer<float>& audio, const EditFractions& edits, float gainDb);

} // namespace waveformDisplay
} // namespace tx5::tx4juce
