#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** The learning model panel's log line, shared by the panel and its data actions. */
inline void logLearningModel (const juce::String& line)
{
    juce::Logger::writeToLog ("[LearningModelPanel] " + line);
}

} // namespace tx5
