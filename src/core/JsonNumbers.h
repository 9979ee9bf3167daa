#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

namespace tx5
{

// Whole numbers read from JSON files. juce::var converts a double outside the target type's range with
// undefined behaviour; these read such a number as 0.

/** The value as an int; a number outside the int range gives 0. */
inline int jsonInt (const juce::var& value)
{
    if (value.isDouble())
    {
        const auto d = (double) value;
        return std::isfinite (d) && std::abs (d) < 2.0e9 ? (int) d : 0;
    }
    return (int) value;
}

/** The low 8 bits of the value as a whole number; a number outside the 64-bit range gives 0. */
inline std::uint8_t jsonLowByte (const juce::var& value)
{
    if (value.isDouble())
    {
        const auto d = (double) value;
        return std::isfinite (d) && std::abs (d) < 9.0e18 ? (std::uint8_t) (std::int64_t) d : 0;
    }
    return (std::uint8_t) (juce::int64) value;
}

} // namespace tx5
