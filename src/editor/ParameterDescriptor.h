#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tx5::tx4juce
{

/** The control the parameter panel builds for a parameter. */
enum class ParameterControlType : std::int32_t
{
    Slider = 0,   // horizontal linear slider, no text box
    Knob = 1,     // rotary slider dragged either way, no text box
    Button = 2,   // text button whose click toggles it
    Toggle = 3,   // as Button
    Dropdown = 4, // combo box of the choices, item ids 1 to n
};

/** One effect parameter as the parameter panel shows it; a plain value. Toggles and dropdowns keep the
    0..1 range and the step, which their controls ignore. */
struct ParameterDescriptor
{
    juce::String paramId; // as stored and as passed to the effect
    juce::String label;
    ParameterControlType controlType = ParameterControlType::Slider;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.5f;
    float step = 0.01f;   // slider and knob values snap to it
    juce::String suffix;  // unit text after the value; empty for none
    juce::StringArray choices; // dropdown entries; a dropdown stores the index of its entry
};

} // namespace tx5::tx4juce
