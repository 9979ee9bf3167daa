/*
 * Checks where the per-user settings, temporary files and install path are kept, and which program
 * locations count as installed. The tests work on real files: those under the user's home go to a
 * sandbox, the others to temporary folders.
 */
#include "core/platform/InstallPathStore.h"
#include "core/platform/UserFolders.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tx5
{

TEST (UserFolders, PerUserFolderAndSettingsFilesLiveUnderConfigTobrix5)
{
    const auto expected = test::sandboxHome().getChildFile (".config/Tobrix5");
    EXPECT_EQ (getUserDataFolder(), expected);
    EXPECT_TRUE (expected.isDirectory());

    for (const auto* suffix : { ".settings", ".ini", ".update_prefs" })
        EXPECT_EQ (getSettingsFile (suffix), expected.getChildFile (juce::String ("Tobrix5") + suffix));

    auto settings = openSettings (".settings");
    settings->setValue ("key", 42);
    ASSERT_TRUE (settings->saveIfNeeded());
    EXPECT_TRUE (expected.getChildFile ("Tobrix5.settings").existsAsFile());
    // Opens the file anew, so the value has to come from disk and not from the object that set it.
    EXPECT_EQ (openSettings (".settings")->getIntValue ("key"), 42);
}

TEST (UserFolders, PrivateTempFolderIsOwnedByTheUserWithMode0700)
{
    const auto folder = getPrivateTempFolder();
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to some other folder would fail the
    // directory check.
    ASSERT_EQ (lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISDIR (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (info.st_uid, getuid());
    EXPECT_TRUE (folder.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)));
    EXPECT_EQ (getPrivateTempFolder(), folder);
}

TEST (UserFolders, InstalledProgramLocations)
{
    EXPECT_TRUE (isInstalledProgramLocation (juce::File ("/usr/bin/TX5App")));
    EXPECT_TRUE (isInstalledProgramLocation (juce::File ("/opt/tobrix/TX5App")));

    const auto writable = test::makeTempFolder ("prog");
    EXPECT_FALSE (isInstalledProgramLocation (writable.getChildFile ("TX5App")));

    const auto readOnly = test::makeTempFolder ("readonly");
    // Read and enter only: a folder its user cannot write to counts as an installed location.
    chmod (readOnly.getFullPathName().toRawUTF8(), 0500);
    if (getuid() != 0) // root may write anywhere
    {
        EXPECT_TRUE (isInstalledProgramLocation (readOnly.getChildFile ("TX5App")));
    }
    // Makes the folder writable again so that it can be cleaned up.
    chmod (readOnly.getFullPathName().toRawUTF8(), 0700);

    // The same answer for any user, root included, through the writability check's seam.
    InstallLocationTestHooks::folderIsWritable = [readOnly] (const juce::File& folder) { return folder != readOnly; };
    EXPECT_TRUE (isInstalledProgramLocation (readOnly.getChildFile ("TX5App")));
    EXPECT_FALSE (isInstalledProgramLocation (writable.getChildFile ("TX5App")));
    // The hook is static and would otherwise answer for later tests too.
    InstallLocationTestHooks::folderIsWritable = nullptr;
}

TEST (InstallPathStore, RoundTripsThroughTheInstallPathFile)
{
    EXPECT_TRUE (InstallPathStore::write ("/opt/tobrix5"));
    EXPECT_EQ (InstallPathStore::read(), "/opt/tobrix5");
    EXPECT_TRUE (getUserDataFolder().getChildFile ("install_path").existsAsFile());

    getUserDataFolder().getChildFile ("install_path").deleteFile();
    // With the file gone, the read gives an empty string.
    EXPECT_TRUE (InstallPathStore::read().isEmpty());
}

} // namespace tx5
