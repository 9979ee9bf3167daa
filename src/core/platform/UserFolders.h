#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace tx5
{

/** The per-user folder "Tobrix5" (~/.config/Tobrix5), created on first use. Any thread. */
juce::File getUserDataFolder();

/** The property file "Tobrix5" + suffix (".settings", ".ini", ".update_prefs") in the per-user folder. */
juce::File getSettingsFile (const juce::String& suffix);

/** Options that put a property file in the per-user folder, whatever JUCE's Linux default would do, and make its
    loads and saves take the inter-process lock of the per-user folder's property files. */
juce::PropertiesFile::Options makeSettingsOptions (const juce::String& suffix);

/** Opens the property file "Tobrix5" + suffix in the per-user folder. */
std::unique_ptr<juce::PropertiesFile> openSettings (const juce::String& suffix);

/** The one way to write a property file: under a process-wide lock, and the inter-process lock of the
    per-user folder's property files (the program and a plug-in may write at once), the file is read afresh,
    the change sets only its own keys, and the file is saved when it changed, so other writers' keys stay as
    they are on disk. False when the save failed. Any thread. */
bool updateSettings (const juce::String& suffix, const std::function<void (juce::PropertiesFile&)>& change);

/** The same on a property file kept open: it is re-read from disk under the lock before the change. */
bool updateSettings (juce::PropertiesFile& settings, const std::function<void (juce::PropertiesFile&)>& change);

/** Runs work under the locks updateSettings holds, for a per-user file other than a property file that the
    program and a plug-in both rewrite whole: work reads the file as it is now and writes it, and no writer of
    this or another process falls between the two. Returns what work returns. Any thread; may nest. */
bool withSettingsLock (const std::function<bool()>& work);

/** Drops what the open file holds in memory and reads it from disk again. */
void rereadSettings (juce::PropertiesFile& settings);

/** Seam for tests: when set, asked before each save of updateSettings; false makes that save fail, as a full
    disk would (root may write anywhere). */
struct SettingsTestHooks
{
    static inline std::function<bool (const juce::File& settingsFile)> allowSave;
};

/** A temporary folder private to this user (mode 0700, owned by the user) under the system temp folder,
    so predictable file names in it cannot be planted by another user. Any thread. */
juce::File getPrivateTempFolder();

/** True when the program lies under /usr or /opt, or its folder is not writable: the Linux counterpart of
    running from "Program Files". */
bool isInstalledProgramLocation (const juce::File& programFile);

/** Seam for tests: when set, answers whether a program's folder is writable in place of access(2), which
    grants root everything. */
struct InstallLocationTestHooks
{
    static inline std::function<bool (const juce::File& folder)> folderIsWritable;
};

} // namespace tx5
