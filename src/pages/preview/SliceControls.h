#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tx5
{

/** The preview page's slice-mode toggles and granularity box (SLICE) and its measure box (TEMPO); the page
    adds, lays out and wires them. */
struct SliceControls
{
    static constexpr int sliceModeRadioGroup = 1001;

    SliceControls();

    std::vector<juce::Component*> all();

    /** Bounds in the controls band: left edge `left`, page x `x`, right edge `right`, band top `top`. */
    void layout (int x, int left, int right, int top);
    /** Toggles in SLICE, the granularity box in SLICE while MANUAL, the measure box in TEMPO. */
    void setShown (bool sliceStep, bool tempoStep, bool manual);
    /** Shows the mode without notifying. */
    void showMode (bool autoMode);

    /** The measure box's ids 1, 2, 4 and 8 are beats per bar; nothing else is. */
    static bool isBeatsPerBar (int id) noexcept { return id == 1 || id == 2 || id == 4 || id == 8; }

    juce::ToggleButton autoToggle { "AUTO - Let Tobrix detect slice points" };
    juce::ToggleButton manualToggle { "MANUAL - Choose your own slice granularity:" };
    juce::ComboBox granularityBox;
    juce::Label measureLabel { {}, "MEASURE:" };
    juce::ComboBox measureBox;
};

} // namespace tx5
