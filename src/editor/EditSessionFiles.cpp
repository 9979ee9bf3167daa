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

} // namespace tx5::tx4juce
