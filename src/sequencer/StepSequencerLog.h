#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** The step sequencer's log line, for the files of the sequencer that log under its tag. */
inline void logStepSequencer (const juce::String& line)
{
    juce::Logger::writeToLog ("[StepSequencer] " + line);
}

} // namespace tx5
