#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tx5
{

/** Largest absolute sample over all channels; NaNs are passed over. Any thread. */
float findPeak (const juce::AudioBuffer<float>& buffer);

/** The level guard the engines end a variation with: a peak above 0.95 is scaled to loudPeak (to full scale by
    division, so no sample rounds above 1) and, when quietPeak is above 0, a peak above 0 but below 0.1 is
    raised to quietPeak. Any thread. */
void guardPeak (juce::AudioBuffer<float>& buffer, float loudPeak, float quietPeak = 0.0f);

} // namespace tx5
