#include "core/ProcessLogger.h"

#include <mutex>
#include <new>

namespace tx5
{

namespace
{
// juce::Logger::logMessage is protected; a derived class may still name it for another logger.
struct LoggerAccess : juce::Logger
{
    static void forward (juce::Logger& target, const juce::String& message)
    {
        (target.*(&LoggerAccess::logMessage)) (message);
    }
};

class LogRouter final : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::recursive_mutex> lock (mutex_);
        if (target_ != nullptr)
            LoggerAccess::forward (*target_, message);
        else
            outputDebugString (message);
    }

    juce::Logger* exchange (juce::Logger* replacement)
    {
        const std::lock_guard<std::recursive_mutex> lock (mutex_);
        return std::exchange (target_, replacement);
    }

    bool clearIf (juce::Logger* expected)
    {
        const std::lock_guard<std::recursive_mutex> lock (mutex_);
        if (target_ != expected)
            return false;
        target_ = nullptr;
        return true;
    }

    juce::Logger* target()
    {
        const std::lock_guard<std::recursive_mutex> lock (mutex_);
        return target_;
    }

private:
    // Recursive: a logger may itself log while it writes.
    std::recursive_mutex mutex_;
    juce::Logger* target_ = nullptr;
};

// Never destroyed: threads may still log while static objects go. Static storage rather than the heap, so
// nothing is lost when the plug-in's module is unloaded.
LogRouter& router()
{
    alignas (LogRouter) static unsigned char storage[sizeof (LogRouter)];
    static auto* instance = new (storage) LogRouter();
    return *instance;
}

// Built before main: threads reach the router through JUCE's current-logger pointer, which orders nothing, so
// only threads started after it was built are sure to see it whole.
[[maybe_unused]] LogRouter& routerBuiltBeforeMain = router();
} // namespace

void setProcessLogger (juce::Logger* logger)
{
    auto& r = router();
    r.exchange (logger);
    juce::Logger::setCurrentLogger (logger != nullptr ? &r : nullptr);
}

void clearProcessLoggerIf (juce::Logger* logger)
{
    auto& r = router();
    if (r.clearIf (logger) && juce::Logger::getCurrentLogger() == &r)
        juce::Logger::setCurrentLogger (nullptr);
}

juce::Logger* getProcessLogger()
{
    return router().target();
}

} // namespace tx5
