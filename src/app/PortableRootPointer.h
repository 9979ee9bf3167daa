#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** When the program folder holds a "python", "models" or "data" folder, writes its full path to
    "portable_root.txt" in the per-user folder (atomic replace, UTF-8, no byte-order mark, no line break)
    and logs the outcome. Message thread, at start-up. */
void writePortableRootPointer (const juce::File& programFolder);

} // namespace tx5
