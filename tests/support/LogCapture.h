#pragma once

#include "core/ProcessLogger.h"

#include <juce_core/juce_core.h>

#include <mutex>

namespace tx5::test
{

/** Collects every log line while it lives; restores the previous logger afterwards. Any thread.
    Installed behind the process's log router, so a worker still logging when the capture goes never reaches
    it; a logger a test installed directly into JUCE is put back as it was. */
class LogCapture final : public juce::Logger
{
public:
    LogCapture() : previousJuceLogger_ (juce::Logger::getCurrentLogger()), previousProcessLogger_ (getProcessLogger())
    {
        setProcessLogger (this);
        router_ = juce::Logger::getCurrentLogger();
    }

    ~LogCapture() override
    {
        setProcessLogger (previousProcessLogger_);
        if (previousJuceLogger_ != router_)
            juce::Logger::setCurrentLogger (previousJuceLogger_);
    }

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

    juce::Logger* const previousJuceLogger_;
    juce::Logger* const previousProcessLogger_;
    juce::Logger* router_ = nullptr;
    mutable std::mutex mutex_;
    juce::StringArray lines_;
};

} // namespace tx5::test
