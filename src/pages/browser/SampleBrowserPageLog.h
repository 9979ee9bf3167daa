#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** The sample browser page's tagged log line, for the files that add the tag themselves. */
inline void logSampleBrowserPage (const juce::String& line)
{
    juce::Logger::writeToLog ("[SampleBrowserPage] " + line);
}

} // namespace tx5
