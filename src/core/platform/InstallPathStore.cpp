/*
 * Keeps one folder path as text in a small per-user file, written as given and trimmed when read.
 */
#include "core/platform/InstallPathStore.h"

#include "core/UserFile.h"
#include "core/platform/UserFolders.h"

namespace tx5
{

namespace
{
juce::File storeFile()
{
    return getUserDataFolder().getChildFile ("install_path");
}
} // namespace

juce::String InstallPathStore::read()
{
    const auto bytes = UserFile::readBytes (storeFile(), UserFile::smallFileBytes);
    // A refused or failed read gives the same empty string as a blank file.
    return bytes.outcome == UserFileRead::read ? bytes.data.toString().trim() : juce::String();
}

bool InstallPathStore::write (const juce::String& installFolder)
{
    return UserFile::write (storeFile(), installFolder);
}

} // namespace tx5
