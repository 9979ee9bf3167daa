#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** The log line of segmenting a library by category, from the page and from the job. */
inline void logSegment (const juce::String& line)
{
    juce::Logger::writeToLog ("[DrumLibrary][Segment] " + line);
}

} // namespace tx5
