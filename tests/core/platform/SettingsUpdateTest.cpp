#include "core/platform/UserFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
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

// The program and a plug-in are two processes on one file: an update waits for the other's, read included.
TEST (SettingsProcessLock, AnUpdateWaitsForAnotherProcessHoldingTheLockAndReadsWhatItWrote)
{
    resetFile();
    // What the other process writes while it holds the lock, prepared here: the child only makes system calls.
    const auto prepared = getSettingsFile (suffix).getSiblingFile ("prepared.xml");
    {
        juce::PropertiesFile other (prepared, makeSettingsOptions (suffix));
        other.setValue ("otherProcess", "yes");
        ASSERT_TRUE (other.save());
    }
    const auto lockPath = getUserDataFolder().getChildFile (".Tobrix5.settings.lock").getFullPathName().toStdString();
    const auto from = prepared.getFullPathName().toStdString();
    const auto to = getSettingsFile (suffix).getFullPathName().toStdString();
    int locked[2];
    int go[2];
    ASSERT_EQ (pipe (locked), 0);
    ASSERT_EQ (pipe (go), 0);

    const auto child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        const auto fd = open (lockPath.c_str(), O_RDWR | O_CREAT, 0600);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || fcntl (fd, F_SETLKW, &lock) != 0)
            _exit (1);
        char byte = 'L';
        if (write (locked[1], &byte, 1) != 1 || read (go[0], &byte, 1) != 1)
            _exit (2);
        _exit (rename (from.c_str(), to.c_str()) == 0 ? 0 : 3); // the exit releases the lock
    }

    char byte = 0;
    ASSERT_EQ (read (locked[0], &byte, 1), 1);
    std::atomic<bool> done { false };
    std::thread writer ([&]
                        {
                            updateSettings (suffix, [] (juce::PropertiesFile& s) { s.setValue ("thisProcess", "yes"); });
                            done = true;
                        });
    // A wait that only shows a missing lock: with the lock the update cannot end before the child lets go.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_FALSE (done.load());
    byte = 'G';
    ASSERT_EQ (write (go[1], &byte, 1), 1);
    int status = 0;
    waitpid (child, &status, 0);
    writer.join();
    for (const auto fd : { locked[0], locked[1], go[0], go[1] })
        close (fd);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;

    const auto onDisk = openSettings (suffix);
    EXPECT_EQ (onDisk->getValue ("otherProcess"), "yes");
    EXPECT_EQ (onDisk->getValue ("thisProcess"), "yes");
    resetFile();
}

} // namespace tx5
