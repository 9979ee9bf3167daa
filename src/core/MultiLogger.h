#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

class DebugConsole;

/** Copies every line of the process logger (which writes the log file) into a root component's debug console
    while it lives. Any thread logs; made and destroyed on the message thread. */
class MultiLogger final : public juce::Logger
{
public:
    explicit MultiLogger (DebugConsole& console);
    ~MultiLogger() override;

    void logMessage (const juce::String& message) override;

private:
    DebugConsole& console_;

    JUCE_DECLARE_NON_COPYABLE (MultiLogger)
};

} // namespace tx5
