#pragma once

#include "audio/BeatGridInfo.h"

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

namespace tx5
{

/** What the onset-function loop search found for a tempo result; all 0 and empty when it did not run. */
struct OdfLoopFinding
{
    std::vector<std::pair<double, double>> loops;
    float bpm = 0.0f;
    float confidence = 0.0f;
    double downbeatShiftSec = 0.0;
    float gridConfidence = 0.0f;
};

/** A tempo analysis on its way to the preview page: the result, the decoded length and the loop search. */
struct TempoApplyRecord
{
    BPMResult result;
    double durationSec = 0.0;
    OdfLoopFinding odf;
};

/** The three tempo candidates the TEMPO step offers; 0 means none. */
struct TempoCandidates
{
    float tempo1Bpm = 0.0f, tempo1Confidence = 0.0f;
    float tempo2Bpm = 0.0f, tempo2Confidence = 0.0f;
    float tempo3Bpm = 0.0f, tempo3Confidence = 0.0f;
    bool tempo2FromOdf = false;
};

/** Turns a tempo analysis into the page's grid, loops and candidates. Pure; any thread. */
namespace tempoResultApply
{
/** Fills the grid (tempo, downbeat, length, beats) and, when the loop search found loops, replaces the
    grid's loops and loopRanges. Returns the grid tempo, 0 when no detector gave one. */
float applyToGrid (const TempoApplyRecord& record, BeatGridInfo& grid, std::vector<std::pair<double, double>>& loopRanges);

TempoCandidates candidatesFor (const TempoApplyRecord& record);

/** "Tempo 2: 121.50 (87%)", or "Tempo 2: --" for no tempo. */
juce::String labelText (int index, float bpm, float confidence);

juce::Colour tempo2Colour (const TempoCandidates& candidates);
juce::Colour tempo3Colour (const TempoCandidates& candidates);
} // namespace tempoResultApply

} // namespace tx5
