#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** How S-Mode recognises the stems of a separation by their file names. Pure functions, any thread. */
namespace stemDiscovery
{
/** "Vocals", "Bass", "Drums", "Melody". */
const juce::StringArray& stemNames();

/** True when the name (without extension) contains "(alias)" or "_alias_", or ends with "_alias", ignoring case. */
bool nameMatches (const juce::String& nameWithoutExtension, const juce::String& alias);

/** The first of the stem names (with "Other" for "Melody") that the file's name matches; empty when none. */
juce::String matchedStemName (const juce::File& file);

/** "Vocals", "Bass", "Drums", "Melody", then "Stem " + (index + 1). */
juce::String positionalStemName (int index);

/** Every WAV file below the folder (subfolders and links followed, without cycles), then every FLAC file; extensions compared
    ignoring case, each group in path order. */
juce::Array<juce::File> listAudioFilesBelow (const juce::File& folder);
} // namespace stemDiscovery

} // namespace tx5
