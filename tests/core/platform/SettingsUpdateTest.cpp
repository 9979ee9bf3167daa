#include "core/platform/UserFolders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tx5
{

namespace
{
const juce::String suffix (".interleave");

void resetFile()
{
    getSettingsFile (suffix).deleteFile();
}
} // namespace

// A writer that kept the file open since before another writer saved must not put back what it saw then.
TEST (SettingsUpdate, AWriterKeptOpenRereadsTheFileAndKeepsTheOtherWritersKeys)
{
    resetFile();
    updateSettings (suffix, [] (juce::PropertiesFile& s) { s.setValue ("stale", "yes"); });

    auto kept = openSettings (suffix); // sees "stale"
    updateSettings (suffix,
                    [] (juce::PropertiesFile& s)
                    {
                        s.removeValue ("stale");
                        s.setValue ("libraryFolders", "/a|/b");
                    });
    updateSettings (*kept, [] (juce::PropertiesFile& s) { s.setValue ("variationMutationRate", 0.5); });

    const auto onDisk = openSettings (suffix);
    EXPECT_EQ (onDisk->getValue ("libraryFolders"), "/a|/b");
    EXPECT_DOUBLE_EQ (onDisk->getDoubleValue ("variationMutationRate"), 0.5);
    EXPECT_FALSE (onDisk->containsKey ("stale"));
    EXPECT_EQ (kept->getValue ("libraryFolders"), "/a|/b");
    resetFile();
}

TEST (SettingsUpdate, TwoThreadsWritingTheirOwnKeysLoseNoWrite)
{
    resetFile();
    constexpr int rounds = 40;
    auto writer = [] (const char* key)
    {
        for (int i = 1; i <= rounds; ++i)
            updateSettings (suffix, [key, i] (juce::PropertiesFile& s) { s.setValue (key, i); });
    };
    std::thread first (writer, "sampleClassifications");
    std::thread second (writer, "folderClassifications");
    first.join();
    second.join();

    const auto onDisk = openSettings (suffix);
    EXPECT_EQ (onDisk->getIntValue ("sampleClassifications"), rounds);
    EXPECT_EQ (onDisk->getIntValue ("folderClassifications"), rounds);
    resetFile();
}

// The program and a plug-in are two processes on one file: from its read to its save an update holds the lock
// another process takes, and it waits while that process holds it.
TEST (SettingsProcessLock, AnotherProcessCannotTakeTheLockFromAnUpdatesReadToItsSave)
{
    resetFile();
    const auto lockPath = getUserDataFolder().getChildFile (".Tobrix5.settings.lock").getFullPathName().toStdString();
    int go[2];
    int acquired[2];
    ASSERT_EQ (pipe (go), 0);
    ASSERT_EQ (pipe (acquired), 0);

    const auto child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // Only system calls here: the other process asks for the lock when told and says when it has it.
        char byte = 0;
        if (read (go[0], &byte, 1) != 1)
            _exit (1);
        const auto fd = open (lockPath.c_str(), O_RDWR | O_CREAT, 0600);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || fcntl (fd, F_SETLKW, &lock) != 0)
            _exit (2);
        byte = 'A';
        _exit (write (acquired[1], &byte, 1) == 1 ? 0 : 3);
    }
    close (go[0]);
    close (acquired[1]); // a child that ends without answering ends the read below

    auto takenDuringTheUpdate = true;
    const auto saved = updateSettings (suffix,
                                       [&] (juce::PropertiesFile& s)
                                       {
                                           char byte = 'G';
                                           ASSERT_EQ (write (go[1], &byte, 1), 1);
                                           // A wait that only shows a missing lock: with it held the child cannot answer.
                                           pollfd answer { acquired[0], POLLIN, 0 };
                                           takenDuringTheUpdate = poll (&answer, 1, 300) != 0;
                                           s.setValue ("thisProcess", "yes");
                                       });
    char byte = 0;
    EXPECT_EQ (read (acquired[0], &byte, 1), 1); // once the update ended
    int status = 0;
    waitpid (child, &status, 0);
    close (go[1]);
    close (acquired[0]);

    EXPECT_TRUE (saved);
    EXPECT_FALSE (takenDuringTheUpdate);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
    EXPECT_EQ (openSettings (suffix)->getValue ("thisProcess"), "yes");
    resetFile();
}

} // namespace tx5
