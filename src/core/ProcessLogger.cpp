#include "core/ProcessLogger.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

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
    LogRouter() { juce::Logger::setCurrentLogger (this); }

    void logMessage (const juce::String& message) override
    {
        // A logger that logs while it writes: this thread holds the lock already.
        if (depth_ > 0)
            return forwardAll (message);

        // Shared: many threads write at once, and one held inside a logger holds up no other writer.
        const std::shared_lock lock (mutex_);
        struct Depth
        {
            Depth() { ++depth_; }
            ~Depth() { --depth_; }
        } inside;
        forwardAll (message);
    }

    void setTarget (juce::Logger* replacement)
    {
        const std::unique_lock lock (mutex_);
        target_ = replacement;
    }

    void clearIf (juce::Logger* expected)
    {
        const std::unique_lock lock (mutex_);
        if (target_ == expected)
            target_ = nullptr;
    }

    juce::Logger* target()
    {
        const std::shared_lock lock (mutex_);
        return target_;
    }

    void add (juce::Logger& listener)
    {
        const std::unique_lock lock (mutex_);
        listeners_.push_back (&listener);
    }

    void remove (juce::Logger& listener)
    {
        const std::unique_lock lock (mutex_);
        listeners_.erase (std::remove (listeners_.begin(), listeners_.end(), &listener), listeners_.end());
        // The router is never destroyed: with its last listener gone it holds no memory a host's unload would lose.
        if (listeners_.empty())
            std::vector<juce::Logger*>().swap (listeners_);
    }

private:
    void forwardAll (const juce::String& message)
    {
        if (target_ != nullptr)
            LoggerAccess::forward (*target_, message);
        else
            outputDebugString (message);
        for (auto* listener : listeners_)
            LoggerAccess::forward (*listener, message);
    }

    static inline thread_local int depth_ = 0;
    std::shared_mutex mutex_;
    juce::Logger* target_ = nullptr;
    std::vector<juce::Logger*> listeners_;
};

// Never destroyed: threads may still log while static objects go. Static storage rather than the heap, so
// nothing is lost when the plug-in's module is unloaded.
LogRouter& router()
{
    alignas (LogRouter) static unsigned char storage[sizeof (LogRouter)];
    static auto* instance = new (storage) LogRouter();
    return *instance;
}

// Built, and made JUCE's current logger, before main: threads reach it through JUCE's current-logger pointer,
// which orders nothing, so it is written once, before any thread of ours starts.
[[maybe_unused]] LogRouter& routerBuiltBeforeMain = router();
} // namespace

void setProcessLogger (juce::Logger* logger)
{
    router().setTarget (logger);
}

void clearProcessLoggerIf (juce::Logger* logger)
{
    router().clearIf (logger);
}

juce::Logger* getProcessLogger()
{
    return router().target();
}

void addLogListener (juce::Logger& listener)
{
    router().add (listener);
}

void removeLogListener (juce::Logger& listener)
{
    router().remove (listener);
}

} // namespace tx5
