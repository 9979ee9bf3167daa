#pragma once

#include <juce_core/juce_core.h>

/** Log lines of the auto-loop detection and its steps. Any thread. */
namespace tx5::autoLoopLog
{
inline void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

inline juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

inline juce::String num (double value, int decimals)
{
    return juce::String (value, decimals);
}

/** Seconds shown as milliseconds. */
inline juce::String ms (double seconds, int decimals)
{
    return juce::String (seconds * 1000.0, decimals);
}
} // namespace tx5::autoLoopLog
