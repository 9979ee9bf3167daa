#pragma once

#include "pages/shell/LearningModelFigures.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tx5::learningDrawing
{

/** Where the learning model panel's sub-tab draws: inside the card below the sub-tab strip. */
juce::Rectangle<int> contentArea (juce::Rectangle<int> bounds);

/** The frame, then the sub-tab (0 Status ... 5 Custom) into the content area. */
void drawPanel (juce::Graphics& g, juce::Rectangle<int> bounds, int tab, const LearningFigures& figures);

void drawStatusTab (juce::Graphics& g, juce::Rectangle<int> content, const LearningFigures& figures);
void drawFeatureSpaceTab (juce::Graphics& g, juce::Rectangle<int> content, const LearningFigures& figures);
void drawConfigTab (juce::Graphics& g, juce::Rectangle<int> content);
void drawDataTab (juce::Graphics& g, juce::Rectangle<int> content);
void drawManualTab (juce::Graphics& g, juce::Rectangle<int> content, const LearningFigures& figures);
void drawCustomTab (juce::Graphics& g, juce::Rectangle<int> content, const LearningFigures& figures);

struct CategoryRowMetrics
{
    int rowHeight = 22;
    int gap = 6;
    int nameWidth = 80;
    float fontHeight = 12.0f;
};

/** Normal rows, or compact ones when more than 8 rows do not fit in 28 pixels each. */
CategoryRowMetrics categoryRowMetrics (int numRows, int availableHeight);

/** A name longer than 10 characters as its first 9 and "...". */
juce::String shortCategoryName (const juce::String& name);

/** "20 - 250 Hz": each frequency in its shortest plain decimal form. */
juce::String frequencyRangeText (float minHz, float maxHz);

/** The plot rectangle of the Visual sub-tab within the content area. */
juce::Rectangle<int> plotArea (juce::Rectangle<int> content);

/** Centre of a point in the plot: x grows to the right, y downwards. */
juce::Point<int> pointCentre (juce::Rectangle<int> plot, const FeaturePoint& point);

/** Bottom of the painted custom-category table (the title block, the header and the rows that fit). */
int customTableBottom (juce::Rectangle<int> content, int numCategories);

/** Bounds of the panel's children. */
struct LearningModelLayout
{
    std::array<juce::Rectangle<int>, 6> tabButtons;
    juce::Rectangle<int> confidenceLabel, confidenceSelector, confidenceHint;
    juce::Rectangle<int> retrainLabel, retrainSelector, retrainHint, forceRetrain;
    juce::Rectangle<int> exportButton, importButton, clearAll;
    juce::Rectangle<int> clearManual;
    juce::Rectangle<int> deleteCustom;
};

LearningModelLayout computeLayout (juce::Rectangle<int> bounds, int numCustomCategories);

} // namespace tx5::learningDrawing
