#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** The folder that holds the program's "data", "models" and "python" folders: the program folder when
    it has one of them, else the working directory when it has "data", else the program folder.
    Computed at every call. Any thread. */
juce::File findResourcesRoot();

/** The plug-in's install folder, which findResourcesRoot returns while it names an existing folder; an
    empty file clears it. Process-wide; set on the message thread. */
void setResourcesRootOverride (const juce::File& folder);

/** The same rule for a given program folder and working directory. */
juce::File findResourcesRootFrom (const juce::File& programFolder, const juce::File& workingDirectory);

} // namespace tx5
