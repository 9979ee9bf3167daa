#include "core/platform/UserFolders.h"

#include "core/UserFile.h"

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tx5
{

juce::File getUserDataFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tobrix5");
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

juce::File getSettingsFile (const juce::String& suffix)
{
    return getUserDataFolder().getChildFile ("Tobrix5" + suffix);
}

namespace
{
// One object for the process: POSIX record locks belong to the process, and closing any descriptor of the
// lock file would release them, so no second lock object may open it. A static object, so a host that unloads
// the plug-in frees it; every property file that takes it is made after it, so a static one goes first.
juce::InterProcessLock& settingsProcessLock()
{
    static juce::InterProcessLock lock (getUserDataFolder().getChildFile (".Tobrix5.settings.lock").getFullPathName());
    return lock;
}
} // namespace

juce::PropertiesFile::Options makeSettingsOptions (const juce::String& suffix)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tobrix5";
    options.filenameSuffix = suffix;
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = &settingsProcessLock();
    return options;
}

namespace
{
// Recursive: a store's save may run inside another update.
std::recursive_mutex& settingsWriterLock()
{
    static std::recursive_mutex lock;
    return lock;
}

juce::int64 sizeBoundOf (const juce::File& file)
{
    return file.getFileName().endsWith (".settings") ? UserFile::settingsFileBytes : UserFile::optionsFileBytes;
}

// JUCE's XML reader recurses once per nested element; a property file holds two levels.
constexpr int maxSettingsDepth = 64;

bool isShallowXml (const juce::MemoryBlock& bytes)
{
    const auto* text = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    int depth = 0;
    for (size_t i = 0; i + 1 < size; ++i)
    {
        if (text[i] != '<' || text[i + 1] == '?' || text[i + 1] == '!')
            continue;
        if (text[i + 1] == '/')
        {
            depth = juce::jmax (0, depth - 1);
            continue;
        }
        // An opening tag, to its '>' outside quotes; one that ends "/>" closes itself.
        size_t end = i + 1;
        for (char quote = 0; end < size && (quote != 0 || text[end] != '>'); ++end)
            if (quote != 0 ? text[end] == quote : (text[end] == '"' || text[end] == '\''))
                quote = quote != 0 ? 0 : text[end];
        if (end < size && text[end - 1] == '/')
            continue;
        if (++depth > maxSettingsDepth)
            return false;
        i = end;
    }
    return true;
}

// JUCE opens and parses whatever the path holds (a fifo blocks its open, a huge value its quadratic parse, deep
// nesting its recursion): the shared reader's checks come first, and what they refuse is moved aside. Under the
// settings lock.
UserFileRead checkSettingsFile (const juce::File& file)
{
    const auto outcome = UserFile::check (file, sizeBoundOf (file));
    if (outcome != UserFileRead::read)
        return outcome;
    const auto bytes = UserFile::readBytes (file, sizeBoundOf (file));
    if (bytes.outcome != UserFileRead::read)
        return outcome;
    // JUCE's XML reader also reads past the end of text that is not UTF-8.
    const auto utf8 = juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.data.getData()),
                                                             (int) bytes.data.getSize());
    if (utf8 && isShallowXml (bytes.data))
        return outcome;
    juce::Logger::writeToLog ("[UserFolders] " + juce::String (utf8 ? "Nested past " + juce::String (maxSettingsDepth) + " levels: "
                                                                    : "Not UTF-8 text: ")
                              + file.getFullPathName());
    UserFile::refuse (file);
    return UserFileRead::movedAside;
}

// Only a refused file that could not be moved is still there: kept out of JUCE's reach.
bool isRefusedInPlace (const juce::File& file, UserFileRead outcome)
{
    return outcome == UserFileRead::movedAside && (file.exists() || file.isSymbolicLink());
}

// A file JUCE could not parse is kept aside before any save writes a fresh one in its place.
void keepIfUnparsed (juce::PropertiesFile& settings, UserFileRead outcome)
{
    if (outcome == UserFileRead::read && ! settings.isValidFile())
    {
        UserFile::refuse (settings.getFile());
        settings.getAllProperties().clear();
    }
}
} // namespace

std::unique_ptr<juce::PropertiesFile> openSettings (const juce::String& suffix)
{
    const auto file = getSettingsFile (suffix);
    std::unique_ptr<juce::PropertiesFile> settings;
    withSettingsLock ([&]
    {
        const auto outcome = checkSettingsFile (file);
        // A null path reads nothing and is never written.
        settings = std::make_unique<juce::PropertiesFile> (isRefusedInPlace (file, outcome) ? juce::File() : file,
                                                           makeSettingsOptions (suffix));
        keepIfUnparsed (*settings, outcome);
        return true;
    });
    return settings;
}

void rereadSettings (juce::PropertiesFile& settings)
{
    // reload() only adds what the file holds; a key another writer removed must go too.
    settings.getAllProperties().clear();
    withSettingsLock ([&settings]
    {
        const auto outcome = checkSettingsFile (settings.getFile());
        if (outcome == UserFileRead::read)
        {
            settings.reload();
            keepIfUnparsed (settings, outcome);
        }
        return true;
    });
}

bool withSettingsLock (const std::function<bool()>& work)
{
    std::lock_guard guard (settingsWriterLock());
    const juce::InterProcessLock::ScopedLockType processGuard (settingsProcessLock());
    return work();
}

namespace
{
bool saveAllowed (const juce::PropertiesFile& settings)
{
    // A file that could not be read is never written over while the process runs.
    if (UserFile::isHeld (settings.getFile()))
        return false;
    return ! SettingsTestHooks::allowSave || SettingsTestHooks::allowSave (settings.getFile());
}
} // namespace

bool updateSettings (const juce::String& suffix, const std::function<void (juce::PropertiesFile&)>& change)
{
    std::lock_guard guard (settingsWriterLock());
    // Held from the read to the save, so another process's update cannot fall between them.
    const juce::InterProcessLock::ScopedLockType processGuard (settingsProcessLock());
    const auto settings = openSettings (suffix);
    change (*settings);
    if (! settings->needsToBeSaved())
        return true;
    if (! saveAllowed (*settings))
    {
        settings->setNeedsToBeSaved (false); // nor at its destruction
        return false;
    }
    return settings->saveIfNeeded();
}

bool updateSettings (juce::PropertiesFile& settings, const std::function<void (juce::PropertiesFile&)>& change)
{
    std::lock_guard guard (settingsWriterLock());
    const juce::InterProcessLock::ScopedLockType processGuard (settingsProcessLock());
    rereadSettings (settings);
    change (settings);
    if (! saveAllowed (settings))
    {
        settings.setNeedsToBeSaved (false);
        return false;
    }
    // The file on disk may differ from memory even when the change set nothing new: write it always.
    settings.setNeedsToBeSaved (true);
    return settings.saveIfNeeded();
}

namespace
{
bool isPrivateFolderOfThisUser (const juce::File& folder)
{
    struct stat info {};
    if (lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    return S_ISDIR (info.st_mode) && info.st_uid == getuid() && (info.st_mode & 0077) == 0;
}

juce::File makePrivateTempFolder()
{
    const auto systemTemp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto preferred = systemTemp.getChildFile ("tobrix5-" + juce::String ((int) getuid()));

    if (mkdir (preferred.getFullPathName().toRawUTF8(), 0700) == 0 || isPrivateFolderOfThisUser (preferred))
        return preferred;

    // The preferred name is taken by someone else or has loose rights: fall back to a unique folder.
    auto pattern = systemTemp.getChildFile ("tobrix5-XXXXXX").getFullPathName().toStdString();
    if (mkdtemp (pattern.data()) != nullptr)
        return juce::File (juce::String (pattern));

    return preferred;
}
} // namespace

juce::File getPrivateTempFolder()
{
    static std::mutex mutex;
    static juce::File folder;

    const std::lock_guard<std::mutex> lock (mutex);
    if (folder == juce::File() || ! isPrivateFolderOfThisUser (folder))
        folder = makePrivateTempFolder();
    return folder;
}

bool isInstalledProgramLocation (const juce::File& programFile)
{
    const auto path = programFile.getFullPathName();
    if (path.startsWith ("/usr/") || path.startsWith ("/opt/"))
        return true;
    const auto folder = programFile.getParentDirectory();
    if (InstallLocationTestHooks::folderIsWritable)
        return ! InstallLocationTestHooks::folderIsWritable (folder);
    return access (folder.getFullPathName().toRawUTF8(), W_OK) != 0;
}

} // namespace tx5
