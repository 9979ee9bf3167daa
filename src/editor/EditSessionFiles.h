#pragma once

#include <juce_core/juce_core.h>

namespace tx5::tx4juce
{

/** "Tobrix/edit_sessions" in the user application data folder (not the per-user "Tobrix5"). */
juce::File getEditSessionFolder();

/** "sample_" + the signed String::hashCode of the path exactly as given + ".json", in the session folder. */
juce::File getEditSessionFile (const juce::String& samplePath);

} // namespace tx5::tx4juce
