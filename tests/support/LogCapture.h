#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace tx5::test
{

/** Collects every log line while it lives; restores the previous logger afterwards. Any thread. */
class LogCapture final : public juce::Logger
{
public:
    LogCapture() : previous_ (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous_); }

    juce::StringArray lines() const
    {
        std::lock_guard lock (mutex_);
        return lines_;
    }

    bool contains (const juce::String& fragment) const
    {
        std::lock_guard lock (mutex_);
        for (const auto& line : lines_)
            if (line.contains (fragment))
                return true;
        return false;
    }

    int count (const juce::String& fragment) const
    {
        std::lock_guard lock (mutex_);
        int n = 0;
        for (const auto& line : lines_)
            n += line.contains (fragment) ? 1 : 0;
        return n;
    }

    void clear()
    {
        std::lock_guard lock (mutex_);
        lines_.clear();
    }

private:
    void logMessage (const juce::String& message) override
    {
        std::lock_guard lock (mutex_);
        lines_.add (message);
    }

    juce::Logger* previous_;
    mutable std::mutex mutex_;
    juce::StringArray lines_;
};

} // namespace tx5::test
