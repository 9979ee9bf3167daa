#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace tx5
{

/** One parameter override of the engine lab's simple-engine panel. A value is sent only when it lies more than
    `threshold` away from its start value. */
struct EngineLabParameter
{
    const char* label;
    const char* name;
    double minimum;
    double maximum;
    double step;
    const char* suffix;
    double initial;
    double threshold;
};

inline constexpr int engineLabParameterCount = 15;
/** The first seven fill the panel's left column, the rest its right column. */
inline constexpr int engineLabLeftColumnCount = 7;

/** The fifteen sliders in the order they are laid out and sent. */
const std::array<EngineLabParameter, engineLabParameterCount>& engineLabParameters();

/** The params of a "simple" request: every value past its test, under its name, in table order, then
    "reverse_probability" 1 when reverse is on. Empty when nothing moved. */
juce::NamedValueSet collectSimpleParams (const std::array<double, engineLabParameterCount>& values, bool reverse);

} // namespace tx5
