#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace tx5
{

/** The per-user folder "Tobrix5" (~/.config/Tobrix5), created on first use. Any thread. */
juce::File getUserDataFolder();

/** The property file "Tobrix5" + suffix (".settings", ".ini", ".update_prefs") in the per-user folder. */
juce::File getSettingsFile (const juce::String& suffix);

/** Options that put a property file in the per-user folder, whatever JUCE's Linux default would do. */
juce::PropertiesFile::Options makeSettingsOptions (const juce::String& suffix);

/** Opens the property file "Tobrix5" + suffix in the per-user folder. */
std::unique_ptr<juce::PropertiesFile> openSettings (const juce::String& suffix);

/** A temporary folder private to this user (mode 0700, owned by the user) under the system temp folder,
    so predictable file names in it cannot be planted by another user. Any thread. */
juce::File getPrivateTempFolder();

/** True when the program lies under /usr or /opt, or its folder is not writable: the Linux counterpart of
    running from "Program Files". */
bool isInstalledProgramLocation (const juce::File& programFile);

} // namespace tx5
