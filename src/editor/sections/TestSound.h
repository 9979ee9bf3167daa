#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tx5::tx4juce
{

/** The stand-in sound shown before the first real sample: half a second at 44100 Hz of a decaying 60 Hz thump
    with a 10 ms noise click, the right channel at 0.9 of the left. The click's numbers come from the
    process-wide RandomDeviceEngine, so a ScopedRandomSeed fixes them. Message thread. */
juce::AudioBuffer<float> makeTestSound();

inline constexpr int testSoundLength = 22050;
inline constexpr int testSoundRate = 44100;

} // namespace tx5::tx4juce
