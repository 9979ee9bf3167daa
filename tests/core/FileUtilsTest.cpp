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

TEST (FileUtils, EveryUnreadableFileIsKeptAsItsOwnBackup)
{
    const auto file = test::makeTempFolder().getChildFile ("custom_categories.json");
    const juce::StringArray names { "custom_categories.json.bak", "custom_categories.json.bak2", "custom_categories.json.bak3" };
    for (int i = 0; i < names.size(); ++i)
    {
        file.replaceWithText ("{ broken " + juce::String (i));
        const auto backup = keepUnreadableFileAsBackup (file);
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (backup.getFileName(), names[i]);
    }
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (file.getSiblingFile (names[i]).loadFileAsString(), "{ broken " + juce::String (i)) << "never overwritten";
    EXPECT_EQ (keepUnreadableFileAsBackup (file), juce::File()) << "nothing to keep";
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
