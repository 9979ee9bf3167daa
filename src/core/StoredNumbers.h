#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace tx5
{

// Whole numbers read from stored files and state (JSON, ValueTree). juce::var converts a double outside the
// target type's range with undefined behaviour; these read such a number as the fallback instead.

/** The value as an int; a number outside the int range gives `fallback`. */
inline int storedInt (const juce::var& value, int fallback = 0)
{
    if (value.isDouble())
    {
        const auto d = (double) value;
        return std::isfinite (d) && std::abs (d) < 2.0e9 ? (int) d : fallback;
    }
    return (int) value;
}

/** The value as a 64-bit integer; a number outside the 64-bit range gives `fallback`. */
inline juce::int64 storedInt64 (const juce::var& value, juce::int64 fallback = 0)
{
    if (value.isDouble())
    {
        const auto d = (double) value;
        return std::isfinite (d) && std::abs (d) < 9.0e18 ? (juce::int64) d : fallback;
    }
    return (juce::int64) value;
}

/** The value as a number; NaN or infinity (a project file may hold either) gives `fallback`. */
inline double storedDouble (const juce::var& value, double fallback = 0.0)
{
    const auto d = (double) value;
    return std::isfinite (d) ? d : fallback;
}

/** The value as a float; NaN, infinity or a number past a float's range gives `fallback`. */
inline float storedFloat (const juce::var& value, float fallback = 0.0f)
{
    const auto f = (float) storedDouble (value, fallback);
    return std::isfinite (f) ? f : fallback;
}

/** The value as an int within [lo, hi]; any other value gives `fallback` and a log line that starts with
    `what` (the component's tag and the key, "[Lane] numBars"). */
inline int storedIntWithin (const juce::var& value, int lo, int hi, int fallback, const juce::String& what)
{
    const auto n = storedInt64 (value, std::numeric_limits<juce::int64>::min());
    if (n >= lo && n <= hi)
        return (int) n;
    juce::Logger::writeToLog (what + "=" + value.toString() + " is outside " + juce::String (lo) + ".." + juce::String (hi)
                              + ", using " + juce::String (fallback));
    return fallback;
}

/** The low 8 bits of the value as a whole number; a number outside the 64-bit range gives 0. */
inline std::uint8_t storedLowByte (const juce::var& value)
{
    return (std::uint8_t) storedInt64 (value);
}

} // namespace tx5
