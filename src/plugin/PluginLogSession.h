#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace tx5
{

/** The plug-in's log file, shared by every instance in the process: the first instance recreates the
    file and starts the logger, later ones join it, and the last one to let go removes it, so closing one
    instance never silences or breaks another. Message thread. */
class PluginLogSession
{
public:
    /** Joins the running log or starts it on the file (deleted first); makes it the process logger's file. */
    static std::shared_ptr<juce::FileLogger> join (const juce::File& logFile);
};

} // namespace tx5
