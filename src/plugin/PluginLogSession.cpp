#include "plugin/PluginLogSession.h"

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
                                                        if (juce::Logger::getCurrentLogger() == last)
                                                            juce::Logger::setCurrentLogger (nullptr);
                                                        delete last;
                                                    });
        running = logger;
    }

    juce::Logger::setCurrentLogger (logger.get());
    return logger;
}

bool PluginLogSession::makeCurrent()
{
    const std::lock_guard<std::mutex> lock (sessionMutex);
    const auto logger = running.lock();
    if (logger == nullptr)
        return false;
    juce::Logger::setCurrentLogger (logger.get());
    return true;
}

} // namespace tx5
