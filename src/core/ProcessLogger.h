#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** Installs the logger every thread writes to. JUCE hands its current logger out without a lock, so a
    thread could still be inside a logger that is being destroyed; the program's loggers are therefore
    installed behind one long-lived router, and once this returns no thread is inside the previous one.
    nullptr removes the logger. Any thread. */
void setProcessLogger (juce::Logger* logger);

/** Removes the logger only when it is still the installed one. */
void clearProcessLoggerIf (juce::Logger* logger);

/** The logger installed through setProcessLogger, or null. */
juce::Logger* getProcessLogger();

} // namespace tx5
