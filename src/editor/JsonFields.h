#pragma once

#include <juce_core/juce_core.h>

namespace tx5::tx4juce
{

// The editor's JSON files read a missing or mistyped member as empty text, 0 or false.

inline juce::String textOf (const juce::var& value)
{
    return value.isString() ? value.toString() : juce::String();
}

inline double numberOf (const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble() ? (double) value : 0.0;
}

inline bool flagOf (const juce::var& value)
{
    return value.isBool() && (bool) value;
}

/** The object a value holds; null for anything else, arrays included (var::isObject is true for them). */
inline juce::DynamicObject* objectOf (const juce::var& value)
{
    return value.getDynamicObject();
}

} // namespace tx5::tx4juce
