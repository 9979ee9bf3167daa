/*
 * Turns any exception from a worker's body into a log line, a callback and a false result. Each
 * step after the catch has its own guard, because an exception escaping a noexcept function ends
 * the process.
 */
#include "core/ThreadBoundary.h"

#include <exception>
#include <new>

namespace tx5
{

namespace
{
// Call it only inside a catch block: the bare throw rethrows the exception being handled, and
// without one the program terminates.
juce::String describeCurrentException()
{
    try
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        return "out of memory";
    }
    catch (const std::exception& e)
    {
        return juce::String (e.what());
    }
    catch (...)
    {
        return "unknown exception";
    }
}

void logQuietly (const juce::String& tag, const juce::String& what, const char* middle, const juce::String& text) noexcept
{
    // Joining the strings allocates and can itself throw, for instance when memory has run out.
    try
    {
        juce::Logger::writeToLog (tag + " " + what + middle + text);
    }
    catch (...)
    {
    }
}
} // namespace

bool runAtThreadBoundary (const juce::String& tag, const juce::String& what, const std::function<void()>& body,
                          const std::function<void (const juce::String&)>& onFailure) noexcept
{
    juce::String error;
    try
    {
        body();
        return true;
    }
    catch (...)
    {
        try
        {
            // If even the description fails, the text stays empty and onFailure still runs.
            error = describeCurrentException();
        }
        catch (...)
        {
        }
    }

    logQuietly (tag, what, " threw: ", error);
    if (onFailure)
    {
        try
        {
            onFailure (error);
        }
        catch (...)
        {
            logQuietly (tag, what, ": reporting the failure threw as well", {});
        }
    }
    return false;
}

} // namespace tx5
