#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** Writes the whole file through a temporary sibling and a rename, so a crash never leaves half a file.
    Any thread. */
bool writeFileAtomically (const juce::File& target, const juce::String& text);
bool writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data);

/** Moves a file a store could not read aside before the store ever saves over it: "<name>.bak", or
    "<name>.bak2", ".bak3" ... when that is taken, so no earlier backup is lost either. Returns the backup, or
    a null File when nothing was moved. */
juce::File keepUnreadableFileAsBackup (const juce::File& file);

/** Extension test without regard to case; extensions given with or without the dot. */
bool hasExtensionIgnoringCase (const juce::File& file, const juce::StringArray& extensions);

/** Creates a new folder parent/name, trying name + "_2", "_3" ... while the name is taken, so two jobs
    never share one. folder is left at the last path tried. Any thread. */
bool createFreshFolder (const juce::File& parent, const juce::String& name, juce::File& folder);

} // namespace tx5
