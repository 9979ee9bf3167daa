#pragma once

#include "analysis/tempo/BPMResult.h"
#include "pages/preview/TempoResultApply.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tx5
{

/** The onset-function loop search for a finished tempo analysis: one-bar loops, their tempo and bar
    correlation, the suggested downbeat and the grid confidence, from the result's onset function and the
    analysed audio. All 0 and empty (and logged) when the result carries no onset function, as after a
    cache hit. Runs on the caller's thread; touches no component. */
OdfLoopFinding findOdfLoops (const BPMResult& result, const juce::AudioBuffer<float>& audio, double sampleRate);

} // namespace tx5
