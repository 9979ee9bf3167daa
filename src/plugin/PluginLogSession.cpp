/*
 * Shares one file logger per process through a weak pointer, which finds the running logger
 * without keeping it alive.
 */
#include "plugin/PluginLogSession.h"

#include "core/ProcessLogger.h"

#include <mutex>

namespace tx5
{

namespace
{
std::mutex sessionMutex;
std::weak_ptr<juce::FileLogger> running;
} // namespace

std::shared_ptr<juce::FileLogger> PluginLogSession::join (const juce::File& logFile)
{
    const std::lock_guard<std::mutex> lock (sessionMutex);
    auto logger = running.lock();
    if (logger == nullptr)
    {
        logFile.deleteFile();
        logger = std::shared_ptr<juce::FileLogger> (new juce::FileLogger (logFile, "[TX5] Startup", 0),
                                                    [] (juce::FileLogger* last)
                                                    {
                                                        // Comes before the delete, while the pointer is
                                                        // still valid, so the process logger can let go of
                                                        // it.
                                                        clearProcessLoggerIf (last);
                                                        delete last;
                                                    });
        running = logger;
    }

    // Done on each join, also when the logger was already running.
    setProcessLogger (logger.get());
    return logger;
}

} // namespace tx5
