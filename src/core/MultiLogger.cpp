#include "core/MultiLogger.h"

#include "core/DebugConsole.h"

namespace tx5
{

MultiLogger::MultiLogger (DebugConsole& console, std::unique_ptr<juce::FileLogger> fileLogger)
    : console_ (console), fileLogger_ (std::move (fileLogger))
{
}

void MultiLogger::logMessage (const juce::String& message)
{
    if (fileLogger_ != nullptr)
        fileLogger_->logMessage (message);
    console_.appendLine (message);
}

} // namespace tx5
