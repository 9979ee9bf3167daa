#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace tx5
{

/** The "logs" folder: under the per-user folder when the program is installed (under /usr or /opt, or
    its folder not writable), else beside the program. Not created here. */
juce::File getLogFolderFor (const juce::File& programFile);

/** "tx5_console.log" in the log folder of the running process, its folders created. Any thread. */
juce::File getLogFile();

/** Deletes the log file and starts a file logger on it with the welcome "[TX5] Early startup". */
std::unique_ptr<juce::FileLogger> createStartupLogger (const juce::File& logFile);

} // namespace tx5
