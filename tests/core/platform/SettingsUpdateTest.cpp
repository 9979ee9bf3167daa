#include "core/platform/UserFolders.h"

#include <gtest/gtest.h>

#include <thread>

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

} // namespace tx5
