#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace tx5
{

class DebugConsole;

/** Copies every line into the log file (when there is one) and the debug console. Any thread. */
class MultiLogger final : public juce::Logger
{
public:
    MultiLogger (DebugConsole& console, std::unique_ptr<juce::FileLogger> fileLogger);

    void logMessage (const juce::String& message) override;

private:
    DebugConsole& console_;
    std::unique_ptr<juce::FileLogger> fileLogger_;
};

} // namespace tx5
