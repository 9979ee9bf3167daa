/*
 * Derives a session file's name from a hash of the sample's path and lets that file follow the
 * sample when it moves.
 */
#include "editor/EditSessionFiles.h"

namespace tx5::tx4juce
{

juce::File getEditSessionFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tobrix")
        .getChildFile ("edit_sessions");
}

juce::File getEditSessionFile (const juce::String& samplePath)
{
    return getEditSessionFolder().getChildFile ("sample_" + juce::String (samplePath.hashCode()) + ".json");
}

bool carryEditSession (const juce::String& fromPath, const juce::String& toPath)
{
    const auto from = getEditSessionFile (fromPath);
    const auto to = getEditSessionFile (toPath);
    if (from == to)
        return true;
    // With nothing to carry, success means the target is absent or was deleted, so an older
    // session cannot attach itself to the moved sample.
    if (! from.existsAsFile())
        return ! to.exists() || to.deleteFile();
    return from.moveFileTo (to);
}

} // namespace tx5::tx4juce
