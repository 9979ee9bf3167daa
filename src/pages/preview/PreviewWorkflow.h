#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tx5::previewWorkflow
{

struct PillLook
{
    juce::String text;
    juce::Colour background, textColour;
    bool clickable = false;
};

/** The pill of step pillStep (0 to 3) while the page is in currentStep. */
PillLook pillLook (int pillStep, int currentStep);

struct ContinueLook
{
    juce::String text;
    bool enabled = false;
    juce::Colour background;
};

ContinueLook continueLook (int currentStep, bool hasSelection, bool tempoReady, bool coloursReady);

struct LabelText
{
    juce::String text;
    juce::Colour colour;
};

/** The selection label; empty text when there is nothing to show. */
LabelText selectionLabel (int currentStep, double start, double end, bool locked, double lockedStart, double lockedEnd);

juce::String stepHint (int currentStep, bool hasSelection, bool sliceModeAuto);

/** The title and description of the step card; the description is empty in SLICE. */
juce::String panelTitle (int currentStep);
juce::String panelDescription (int currentStep);

/** The analysis chips of the step card: the tempo (a check mark and the BPM, "-- BPM" when no tempo was
    found, or waiting) and the colours ("-- Colors" when their analysis ended with none), waiting with dots
    dots. */
juce::String analysisChips (bool tempoReady, float detectedBpm, bool coloursReady, bool coloursFound, int dots);

/** The zoom that makes a selection of selectionSeconds fill 1/1.2 of the view of fileSeconds. */
float zoomForSelection (double selectionSeconds, double fileSeconds);

} // namespace tx5::previewWorkflow
