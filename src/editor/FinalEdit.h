#pragma once

#include "editor/viewer/EditFractions.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tx5::tx4juce
{

/** The edit handed back on leaving the editor, after the chain: keeps the trimmed range (positions times the
    length, rounded, halves away from zero; a reversed range is swapped; an empty or whole range keeps the
    buffer), then fades in over [0, fi) by k / fi and out over [fo, n) by (n - k) / (n - fo), both measured on
    the trimmed length. Any thread. */
void applyTrimAndFades (juce::AudioBuffer<float>& audio, const EditFractions& edits);

} // namespace tx5::tx4juce
