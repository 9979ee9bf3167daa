#pragma once

#include "pages/smode/StemWaveformComponent.h"

namespace tx5
{

/** Paints a stem row from what the row shows: frame, name, grid, min/max columns in the spectral colours,
    segments with play progress and note badges, the playhead and the hover boxes. Message thread. */
class StemRowPainter
{
public:
    static void paint (juce::Graphics& g, const StemWaveformComponent& row);

private:
    static void paintGrid (juce::Graphics& g, const StemWaveformComponent& row);
    static void paintWaveform (juce::Graphics& g, const StemWaveformComponent& row, const SModeStem& stem);
    static void paintSegments (juce::Graphics& g, const StemWaveformComponent& row, const SModeStem& stem);
    static void paintHover (juce::Graphics& g, const StemWaveformComponent& row, juce::Point<int> anchor,
                            const juce::String& text);
};

} // namespace tx5
