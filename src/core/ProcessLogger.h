#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** The process logger: JUCE's current logger from before main on, never replaced and never destroyed, so a
    worker's writeToLog neither races with a change of logger nor reaches one that is gone. It passes each line
    to the log file's logger when one is set (else to the debugger output, as JUCE does without a logger), then
    to every listener, such as each root component's console. Any thread. */

/** Sets the logger that writes the log file; nullptr removes it. Once this returns no thread is inside the
    previous one. */
void setProcessLogger (juce::Logger* logger);

/** Removes the file's logger only when it is still the one set. */
void clearProcessLoggerIf (juce::Logger* logger);

/** The file's logger set through setProcessLogger, or null. */
juce::Logger* getProcessLogger();

/** Adds a logger that gets a copy of every line until it is removed; once removeLogListener returns no thread
    is inside it. */
void addLogListener (juce::Logger& listener);
void removeLogListener (juce::Logger& listener);

} // namespace tx5
