#pragma once

#include "editor/WaveEditorState.h"
#include "editor/viewer/EditFractions.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tx5::tx4juce
{

/** The edit handed back on leaving the editor, after the chain: keeps the trimmed range (positions times the
    length, rounded, halves away from zero; a reversed range is swapped; an empty or whole range keeps the
    buffer), then fades in over [0, fi) by k / fi and out over [fo, n) by (n - k) / (n - fo), both measured on
    the trimmed length. Any thread. */
void applyTrimAndFades (juce::AudioBuffer<float>& audio, const EditFractions& edits);

/** What the final edit of a sample is rendered from besides its audio: the effects in chain order (id, type,
    bypass flag and parameters; the shown name plays no part) and the four positions. Equal edits render the
    same audio. */
struct FinalEditInputs
{
    std::vector<WaveEditorState::EffectState> effects;
    EditFractions positions;
};

bool operator== (const FinalEditInputs& a, const FinalEditInputs& b);
inline bool operator!= (const FinalEditInputs& a, const FinalEditInputs& b) { return ! (a == b); }

} // namespace tx5::tx4juce
