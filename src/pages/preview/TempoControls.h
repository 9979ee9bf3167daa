#pragma once

#include "analysis/tempo/BPMResult.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <memory>
#include <vector>

namespace tx5
{

/** Tap tempo over the taps of the last three seconds. Message thread. */
class TapTempo
{
public:
    /** Records a tap; returns the tempo of the taps so far (0 for the first of a series), within 30 to 300. */
    float tap (double nowMs);

private:
    std::deque<double> tapTimes_;
};

/** The controls of the preview page's TEMPO step; the page adds them, lays them out and wires them. */
struct TempoControls
{
    static constexpr double minBpm = BPMResult::minTypedBpm;
    static constexpr double maxBpm = BPMResult::maxTypedBpm;

    TempoControls();

    /** Every control, in the order the page adds them. */
    std::vector<juce::Component*> all();

    /** The typed text as a tempo: no number reads as 0, then clamped to 30..300. */
    static double clampedBpm (const juce::String& text);

    /** "Tempo 1 (DWT)", "Tempo 2 (LTE)", "Tempo 3 (IOI)". */
    static juce::String labelSourceName (int index);

    void layout (int x, int left, int row1, int row2, int row3);
    void setShownInTempo (bool shown);

    juce::Label bpmLabel { {}, "BPM:" };
    juce::TextEditor bpmEditor;
    juce::TextButton roundBpmButton { "R" };
    juce::TextButton manualOverrideButton { "M" };
    juce::Label gridLabel { {}, "Grid:" };
    juce::TextButton halfTempoButton { "Half" };
    juce::TextButton doubleTempoButton { "Double" };
    juce::Slider tempoSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::TextButton tapButton { "Tap" };
    juce::TextButton detectLoopsButton { "Detect Loops" };
    juce::ToggleButton showGridToggle { "Show Grid" };
    juce::ToggleButton lockGridToggle { "LOCK GRID" };
    std::vector<std::unique_ptr<juce::Label>> tempoLabels;
    TapTempo tapTempo;
};

} // namespace tx5
