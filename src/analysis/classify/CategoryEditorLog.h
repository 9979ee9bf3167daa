#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** The category editor's log line, shared by the dialog and the preset store it edits. */
inline void logCategoryEditor (const juce::String& line)
{
    juce::Logger::writeToLog ("[CategoryEditorDialog] " + line);
}

} // namespace tx5
