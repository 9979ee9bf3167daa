#pragma once

#include "analysis/classify/LabeledHitDB.h"
#include "patterns/PatternGrid.h"
#include "patterns/SpectralSlices.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tx5
{

/** What the pattern-from-audio window shows, read by its painter. */
struct PatternPreviewView
{
    const std::vector<PatternCategoryRow>& rows;
    const std::vector<float>& waveformPeaks;
    const std::vector<PatternHitMarker>& hitMarkers;
    const std::vector<SpectralSlice>& spectralSlices;
    const HitFingerprint& stepFingerprint;
    juce::String stepTimeText, predictionText;
    float durationSeconds = 0.0f;
    int gridSize = 0;
    int selectedStep = -1, hoveredRow = -1, hoveredStep = -1;
    int cellSize = 24, subdivision = 16, gridType = 0;
    bool isPlaying = false;
    int playStep = -1;
};

/** Draws the strip (waveform or spectral image), its step lines and selection, the category rows and the
    step analysis panel of the pattern-from-audio window. Holds no state. Message thread. */
class PatternPreviewPainter
{
public:
    explicit PatternPreviewPainter (const PatternPreviewView& view) : view_ (view) {}

    void drawWaveformStrip (juce::Graphics& g, juce::Rectangle<int> area) const;
    void drawSpectralStrip (juce::Graphics& g, juce::Rectangle<int> area) const;
    void drawStepGridLines (juce::Graphics& g, juce::Rectangle<int> area) const;
    void drawSelectedStepOverlay (juce::Graphics& g, juce::Rectangle<int> area) const;
    void drawPatternRows (juce::Graphics& g, int top) const;
    void drawStepAnalysisPanel (juce::Graphics& g, juce::Rectangle<int> area) const;
    void drawStepFeatureBars (juce::Graphics& g, juce::Rectangle<int> area) const;

    /** The marker's own colour, or its category's when it has none. */
    static juce::Colour markerColour (const PatternHitMarker& marker);

private:
    struct Bar
    {
        const char* label;
        float value;
        juce::uint32 argb;
    };
    static void drawBarColumn (juce::Graphics& g, juce::Rectangle<int> column, const char* heading,
                               std::initializer_list<Bar> bars);

    const PatternPreviewView& view_;
};

} // namespace tx5
