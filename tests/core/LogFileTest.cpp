/*
 * Checks where the log goes, beside a program in a writable folder or else in the per-user data
 * folder, and that the startup logger begins with a new file.
 */
#include "core/LogFile.h"

#include "core/platform/UserFolders.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

TEST (LogFile, InstalledProgramLogsIntoThePerUserFolder)
{
    const auto expected = getUserDataFolder().getChildFile ("logs");
    EXPECT_EQ (getLogFolderFor (juce::File ("/opt/tobrix/TX5App")), expected);
    EXPECT_EQ (getLogFolderFor (juce::File ("/usr/bin/TX5App")), expected);
}

TEST (LogFile, ProgramInAWritableFolderLogsBesideItself)
{
    const auto folder = test::makeTempFolder ("portable");
    EXPECT_EQ (getLogFolderFor (folder.getChildFile ("TX5App")), folder.getChildFile ("logs"));
}

TEST (LogFile, LogFileOfThisProcessExistsInALogsFolder)
{
    const auto file = getLogFile();
    EXPECT_EQ (file.getFileName(), "tx5_console.log");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "logs");
    EXPECT_TRUE (file.getParentDirectory().isDirectory());
}

TEST (LogFile, StartupLoggerRecreatesTheFile)
{
    const auto file = test::makeTempFolder ("logs").getChildFile ("tx5_console.log");
    // The old text is there so that a logger which appended instead of starting afresh would be
    // caught.
    file.replaceWithText ("old run\n");

    {
        // The inner scope destroys the logger before the file is read, so whatever it writes out
        // or flushes on closing is there by then.
        auto startup = createStartupLogger (file);
        startup->logMessage ("[App] first");
    }
    const auto afterStartup = file.loadFileAsString();
    EXPECT_FALSE (afterStartup.contains ("old run"));
    EXPECT_TRUE (afterStartup.contains ("[TX5] Early startup"));
    EXPECT_TRUE (afterStartup.contains ("[App] first"));
}

} // namespace tx5
