/*
 * Swaps itself in as the current JUCE logger on construction, stores each line under a mutex and
 * puts the previous logger back on destruction. Nested captures must therefore end in reverse
 * order of creation. Lines are not forwarded to the previous logger.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace tx5::test
{

/** Collects the lines written to the JUCE logger while it lives. */
class LogCapture : public juce::Logger
{
public:
    LogCapture() : previous_ (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous_); }

    bool contains (const juce::String& text) const
    {
        const std::lock_guard<std::mutex> lock (mutex_);
        for (const auto& line : lines_)
            if (line.contains (text))
                return true;
        return false;
    }

    // Returns a copy made under the lock, so later log lines cannot change what the caller reads.
    juce::StringArray lines() const
    {
        const std::lock_guard<std::mutex> lock (mutex_);
        return lines_;
    }

private:
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> lock (mutex_);
        lines_.add (message);
    }

    juce::Logger* previous_;
    mutable std::mutex mutex_;
    juce::StringArray lines_;
};

} // namespace tx5::test
