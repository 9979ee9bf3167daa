#include "core/platform/InstallPathStore.h"

#include "core/FileUtils.h"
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
    const auto file = storeFile();
    return file.existsAsFile() ? file.loadFileAsString().trim() : juce::String();
}

bool InstallPathStore::write (const juce::String& installFolder)
{
    return writeFileAtomically (storeFile(), installFolder);
}

} // namespace tx5
