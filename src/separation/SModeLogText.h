/*
 * Supplies the marks for S-Mode log lines and passes finished lines to JUCE's logger; the marks
 * are written as escaped bytes, so they do not depend on the source file's encoding.
 */
#pragma once

#include <juce_core/juce_core.h>

namespace tx5::smodeLog
{

// The marks that begin the S-Mode log lines, as UTF-8.
inline juce::String music() { return juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 "); }
inline juce::String failed() { return juce::String::fromUTF8 ("\xe2\x9d\x8c "); }
inline juce::String done() { return juce::String::fromUTF8 ("\xe2\x9c\x85 "); }
inline juce::String folder() { return juce::String::fromUTF8 ("\xf0\x9f\x93\x81 "); }
inline juce::String warning() { return juce::String::fromUTF8 ("\xe2\x9a\xa0\xef\xb8\x8f "); }
// Spaced on both sides, to stand between two parts of a line.
inline juce::String arrow() { return juce::String::fromUTF8 (" \xe2\x86\x92 "); }
inline juce::String dash() { return juce::String::fromUTF8 (" \xe2\x80\x94 "); }

inline void write (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

} // namespace tx5::smodeLog
