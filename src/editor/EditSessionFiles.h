#pragma once

#include <juce_core/juce_core.h>

namespace tx5::tx4juce
{

/** "Tobrix/edit_sessions" in the user application data folder (not the per-user "Tobrix5"). */
juce::File getEditSessionFolder();

/** "sample_" + the signed String::hashCode of the path exactly as given + ".json", in the session folder. */
juce::File getEditSessionFile (const juce::String& samplePath);

/** A sample moved from one path to another takes its session along; a session left at the new path by a file
    that was there before is dropped. False when a session was there to carry and could not be moved. */
bool carryEditSession (const juce::String& fromPath, const juce::String& toPath);

} // namespace tx5::tx4juce
