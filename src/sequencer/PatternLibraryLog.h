#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** The pattern library's log line; the library's model, dialog and genre files share its tag. */
inline void logPatternLibrary (const juce::String& line)
{
    juce::Logger::writeToLog ("[PatternLibraryDialog] " + line);
}

} // namespace tx5
