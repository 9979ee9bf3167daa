#pragma once

#include "analysis/classify/DrumCategory.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tx5
{

/** Length of every synthesised drum sound: a quarter second at 44.1 kHz. */
inline constexpr int synthesisedDrumLength = 11025;

/** The synthesised General MIDI stand-in of a category 0 to 5 as one channel of synthesisedDrumLength samples
    at 44.1 kHz, in single precision; an empty one-channel buffer for any other category. The snare's noise
    has a fixed seed, the hi-hat's and cymbal's come from randomDeviceSeed(). Any thread. */
juce::AudioBuffer<float> synthesiseDrum (DrumCategory category);

/** The name the log gives the category's synthesised sound ("KICK", "SNARE", ...); empty outside 0 to 5. */
juce::String synthesisedDrumName (DrumCategory category);

} // namespace tx5
