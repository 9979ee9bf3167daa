#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tx5
{

/** Loudness normalisation of a finished variation: a peak of 0.95 unless that puts the RMS outside 0.01..0.5.
    Stateless; any thread. */
class Normalization
{
public:
    /** Scales every channel by one gain; gains within 1 % of unity are skipped. */
    static void apply (juce::AudioBuffer<float>& buffer);
};

} // namespace tx5
