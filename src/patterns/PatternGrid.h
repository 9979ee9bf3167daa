#pragma once

#include "analysis/classify/DrumCategory.h"
#include "analysis/classify/HitTags.h"
#include "patterns/MultiBandExtractor.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tx5
{

/** One category row of the pattern-from-audio grid. */
struct PatternCategoryRow
{
    DrumCategory category = DrumCategory::Other;
    juce::String name;
    juce::String subName;
    juce::Colour colour;
    /** One byte per grid step: 0 empty, any other value a hit. */
    std::vector<std::uint8_t> steps;
    bool saveEnabled = false;
    bool isSubcategory = false;
};

/** A mark on the strip; a fully transparent colour means the colour of its category. */
struct PatternHitMarker
{
    float timeSeconds = 0.0f;
    DrumCategory category = DrumCategory::Kick;
    juce::Colour colour;
};

/** The category a typed name stands for ("kick", "k", "hi-hat", "x" ...), ignoring case; Unclassified for
    any other text. */
DrumCategory categoryFromName (const juce::String& name);

/** The time grid of the pattern-from-audio window: pure functions of its state, any thread. */
namespace patternGrid
{
/** The tempo a file name carries ("Groove_120bpm", "BPM-95 loop") when it lies in 50..300, else 0. */
float bpmFromFileName (const juce::String& name);

/** Every row emptied to gridSize steps, then each hit quantised into the first row of its category, as
    127 x strength (at least 1). Hits of a category without a row are dropped. */
void requantize (std::vector<PatternCategoryRow>& rows, const std::vector<MultiBandExtractor::ExtractedHit>& hits,
                 float durationSeconds, int gridSize);

struct SwingEstimate
{
    enum class Feel
    {
        triplet,
        binary,
        undecided
    };

    float binaryScore = 0.0f;
    float tripletScore = 0.0f;
    float swingPercent = 55.0f;
    Feel feel = Feel::undecided;
};

/** How well the hits sit on a sixteenth grid against an eighth-triplet grid of the tempo. */
SwingEstimate estimateSwing (const std::vector<MultiBandExtractor::ExtractedHit>& hits, float bpm,
                             float durationSeconds);

/** 32 up to 16 steps, 24 up to 32, 18 up to 64, else 14. */
int cellSizeForSteps (int gridSize);

/** clamp ((cell + 2) x steps + 135, 600, 1400). */
int dialogWidthForGrid (int cellSize, int gridSize);

/** Steps per beat group: 4; 3 on the triplet grid, 6 there at subdivision 24. */
int beatGroup (int gridType, int subdivision);

/** columns (minimum, maximum) pairs of channel 0, both starting from 0; empty for a buffer without samples. */
std::vector<float> waveformPeaks (const juce::AudioBuffer<float>& buffer, int columns = 800);

/** One marker per hit, in order, drawn in its category's colour. */
std::vector<PatternHitMarker> markersFromHits (const std::vector<MultiBandExtractor::ExtractedHit>& hits);

/** Removes every marker inside the step's time span, whatever its category. */
void removeMarkersInStep (std::vector<PatternHitMarker>& markers, int step, float durationSeconds, int gridSize);

/** The tag a confirmed cell of a row of that category is recorded with. */
HitTags tagForRowCategory (DrumCategory category);

/** Rows from the bands a spectral separation returns: category by name (enabled custom categories by
    their exact name), cells of 0/1 at gridSize steps (a longer pattern cut, a shorter one filled with 0);
    three empty rows "LOW", "MID", "HIGH" of gridSize steps when no band came. */
std::vector<PatternCategoryRow> rowsFromSpectralBands (const std::vector<std::vector<bool>>& bandPatterns,
                                                       const std::vector<std::string>& categoryNames, int gridSize);

/** Geometry of the scrolling grid: strip, header, labels and cells. */
class Layout
{
public:
    static constexpr int gridLeft = 75;
    static constexpr int labelWidth = 70;
    static constexpr int stripHeight = 100;
    static constexpr int headerTop = 115;

    Layout (int cellSize, int gridSize, int numRows) : cellSize_ (cellSize), gridSize_ (gridSize), numRows_ (numRows) {}

    int pitch() const noexcept { return cellSize_ + 2; }
    juce::Rectangle<int> stripArea() const { return { gridLeft, 0, pitch() * gridSize_, stripHeight }; }
    juce::Rectangle<int> cellBounds (int row, int step, int top = headerTop) const;
    juce::Rectangle<int> labelBounds (int row, int top = headerTop) const;

    /** (row, step) of the cell holding the point, (-1, -1) for none. */
    std::pair<int, int> cellAt (juce::Point<int> point, int top = headerTop) const;

    /** The row whose label band holds the point, -1 for none. */
    int labelRowAt (juce::Point<int> point, int top = headerTop) const;

    /** The step under x of the strip area, clamped to the grid. */
    int stripStepAt (int x, juce::Rectangle<int> area) const;

private:
    int cellSize_, gridSize_, numRows_;
};
} // namespace patternGrid

} // namespace tx5
