#pragma once

#include "audio/PreSliceParams.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace tx5
{

/** The preview page's PROCESS (Step 2.5) controls: preset box with "Save" and "Reset", the five effect
    toggles and their sliders. The page adds, lays out and wires them. */
struct Step25Controls
{
    enum Toggle
    {
        gateToggle,
        expanderToggle,
        compressorToggle,
        limiterToggle,
        transientToggle,
        numToggles
    };

    enum Slider
    {
        gateThreshold,
        gateAttack,
        gateRelease,
        gateHold,
        expanderThreshold,
        expanderRatio,
        expanderAttack,
        expanderRelease,
        compressorAmount,
        compressorThreshold,
        compressorRatio,
        compressorAttack,
        compressorRelease,
        compressorMakeup,
        limiterCeiling,
        limiterRelease,
        transientAttack,
        transientSustain,
        numSliders
    };

    Step25Controls();

    std::vector<juce::Component*> all();

    /** Builds one Step 2.5 slider: linear bar, editable value box on the left, the range with the interval
        (1 % of the range when it is not above 0), the value without notification. */
    static void setUpSlider (juce::Slider& slider, double minimum, double maximum, double value,
                             const juce::String& suffix, double interval);

    /** Toggle states and slider values into `params`; the compressor's dry/wet is kept. */
    void readInto (PreSliceParams& params) const;
    /** The controls show `params`, without notifications. */
    void show (const PreSliceParams& params);

    /** Controls band: page x `x`, left edge `left`, inner width `inner`, band top `top`. */
    void layout (int x, int left, int inner, int top);
    /** The offered controls follow `shown`; the expander, the transient shaper and the five further
        compressor sliders are never shown. */
    void setShown (bool shown);

    juce::ComboBox presetBox;
    juce::TextButton saveButton { "Save" };
    juce::TextButton resetButton { "Reset" };
    std::array<std::unique_ptr<juce::ToggleButton>, numToggles> toggles;
    std::array<std::unique_ptr<juce::Slider>, numSliders> sliders;
    /** Labels of the offered sliders, by slider; null for the others. */
    std::array<std::unique_ptr<juce::Label>, numSliders> labels;
};

} // namespace tx5
