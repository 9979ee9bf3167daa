#include "core/FileUtils.h"

#include <cerrno>
#include <sys/stat.h>

namespace tx5
{

bool writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data)
{
    if (! target.getParentDirectory().createDirectory())
        return false;

    const juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! out.write (data.getData(), data.getSize()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

bool writeFileAtomically (const juce::File& target, const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    return writeFileAtomically (target, juce::MemoryBlock (utf8.getAddress(), utf8.sizeInBytes() - 1));
}

juce::File keepUnreadableFileAsBackup (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    constexpr int maxBackups = 10000;
    for (int n = 1; n <= maxBackups; ++n)
    {
        const auto backup = file.getSiblingFile (file.getFileName() + ".bak" + (n == 1 ? juce::String() : juce::String (n)));
        // rename(2) would replace an existing backup: only a free name is taken.
        if (! backup.exists())
            return file.moveFileTo (backup) ? backup : juce::File();
    }
    return {};
}

bool hasExtensionIgnoringCase (const juce::File& file, const juce::StringArray& extensions)
{
    const auto extension = file.getFileExtension().trimCharactersAtStart (".");
    for (const auto& candidate : extensions)
        if (extension.equalsIgnoreCase (candidate.trimCharactersAtStart (".")))
            return true;
    return false;
}

bool createFreshFolder (const juce::File& parent, const juce::String& name, juce::File& folder)
{
    constexpr int maxAttempts = 1000;
    for (int attempt = 1; attempt <= maxAttempts; ++attempt)
    {
        folder = parent.getChildFile (attempt == 1 ? name : name + "_" + juce::String (attempt));
        // mkdir fails on an existing folder, unlike File::createDirectory, so the name is ours alone.
        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace tx5
