#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** Installs handlers for SIGABRT, SIGFPE, SIGILL, SIGSEGV and SIGBUS that write a fixed crash report to
    the log file (opened here, so the handler only writes) and re-raise with the default action; and for
    SIGINT and SIGTERM, which only mark a quit request. Message thread, once at start-up. */
void installCrashHandlers (const juce::File& logFile);

/** True once SIGINT or SIGTERM arrived; the message thread polls it and quits in order. */
bool wasQuitRequestedBySignal();

} // namespace tx5
