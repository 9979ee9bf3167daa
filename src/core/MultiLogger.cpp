/*
 * Listens for log messages from construction to destruction; the console is held by reference and
 * must outlive it.
 */
#include "core/MultiLogger.h"

#include "core/DebugConsole.h"
#include "core/ProcessLogger.h"

namespace tx5
{

MultiLogger::MultiLogger (DebugConsole& console) : console_ (console)
{
    addLogListener (*this);
}

MultiLogger::~MultiLogger()
{
    removeLogListener (*this);
}

void MultiLogger::logMessage (const juce::String& message)
{
    console_.appendLine (message);
}

} // namespace tx5
