#include "core/FileUtils.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

TEST (FileUtils, AtomicWriteReplacesTheWholeFileAndLeavesNoTemporary)
{
    const auto folder = test::makeTempFolder();
    const auto target = folder.getChildFile ("store.json");

    ASSERT_TRUE (writeFileAtomically (target, juce::String ("a much longer first content")));
    ASSERT_TRUE (writeFileAtomically (target, juce::String ("short")));
    EXPECT_EQ (target.loadFileAsString(), "short");

    juce::Array<juce::File> files;
    folder.findChildFiles (files, juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false);
    EXPECT_EQ (files.size(), 1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

TEST (FileUtils, AtomicWriteCreatesMissingFolders)
{
    const auto target = test::makeTempFolder().getChildFile ("a/b/c.txt");
    ASSERT_TRUE (writeFileAtomically (target, juce::String ("x")));
    EXPECT_EQ (target.loadFileAsString(), "x");
}

TEST (FileUtils, UnreadableFileIsKeptAsBackup)
{
    const auto file = test::makeTempFolder().getChildFile ("custom_categories.json");
    file.replaceWithText ("{ broken");
    ASSERT_TRUE (keepUnreadableFileAsBackup (file));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (file.getSiblingFile ("custom_categories.json.bak").loadFileAsString(), "{ broken");
}

TEST (FileUtils, UniqueBackupKeepsEarlierBackups)
{
    const auto file = test::makeTempFolder().getChildFile ("drum_ml_model.json");
    file.replaceWithText ("first");
    const auto first = keepUnreadableFileAsUniqueBackup (file);
    file.replaceWithText ("second");
    const auto second = keepUnreadableFileAsUniqueBackup (file);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (first.getFileName(), "drum_ml_model.json.bak");
    EXPECT_NE (first, second);
    EXPECT_EQ (first.loadFileAsString(), "first");
    EXPECT_EQ (second.loadFileAsString(), "second");
    EXPECT_EQ (keepUnreadableFileAsUniqueBackup (file), juce::File());
}

TEST (FileUtils, ExtensionsMatchWithoutRegardToCase)
{
    const juce::StringArray audio { "wav", ".aiff", "mp3" };
    EXPECT_TRUE (hasExtensionIgnoringCase (juce::File ("/x/KICK.WAV"), audio));
    EXPECT_TRUE (hasExtensionIgnoringCase (juce::File ("/x/snare.AiFf"), audio));
    EXPECT_TRUE (hasExtensionIgnoringCase (juce::File ("/x/loop.mp3"), audio));
    EXPECT_FALSE (hasExtensionIgnoringCase (juce::File ("/x/notes.txt"), audio));
    EXPECT_FALSE (hasExtensionIgnoringCase (juce::File ("/x/wav"), audio));
}

} // namespace tx5
