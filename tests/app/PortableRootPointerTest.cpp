/*
 * Builds a throw-away program folder for each case, calls writePortableRootPointer on it and
 * checks whether portable_root.txt in the user data folder was replaced by that folder's path or
 * left as it was.
 */
#include "app/PortableRootPointer.h"

#include "core/platform/UserFolders.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
struct PointerCase
{
    const char* name;
    juce::StringArray folders;
    juce::StringArray files;
    bool written;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of dumping
// the struct's bytes.
void PrintTo (const PointerCase& c, std::ostream* os)
{
    *os << c.name;
}

class PortableRootPointerCases : public ::testing::TestWithParam<PointerCase>
{
};
} // namespace

TEST_P (PortableRootPointerCases, WrittenOnlyBesidePortableFolders)
{
    const auto& c = GetParam();
    const auto program = test::makeTempFolder ("program");
    for (const auto& name : c.folders)
        program.getChildFile (name).createDirectory();
    for (const auto& name : c.files)
        program.getChildFile (name).create();

    const auto pointer = getUserDataFolder().getChildFile ("portable_root.txt");
    // The old text serves both outcomes: a write that failed to truncate would leave its tail
    // behind, and an unwanted write would differ from the copy taken next.
    pointer.replaceWithText ("an older, much longer pointer that must not survive\n");
    const auto before = pointer.loadFileAsString();

    writePortableRootPointer (program);

    if (c.written)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (pointer.loadFileAsData (bytes));
        // Exactly the path's UTF-8: no byte-order mark, no line break.
        EXPECT_EQ (bytes.toString(), program.getFullPathName());
        // Compared in UTF-8 bytes, since a path with non-ASCII characters has more bytes than
        // characters.
        EXPECT_EQ (bytes.getSize(), strlen (program.getFullPathName().toRawUTF8()));
    }
    else
    {
        EXPECT_EQ (pointer.loadFileAsString(), before);
    }
}

// One of python, models or data is enough, but it must be a directory: a plain file called data
// does not count, and neither does an unrelated folder such as presets.
INSTANTIATE_TEST_SUITE_P (Folders, PortableRootPointerCases,
                          ::testing::Values (PointerCase { "Python", { "python" }, {}, true },
                                             PointerCase { "Models", { "models" }, {}, true },
                                             PointerCase { "DataOnly", { "data" }, {}, true },
                                             PointerCase { "PlainFileNamedData", {}, { "data" }, false },
                                             PointerCase { "NoSiblings", { "presets" }, {}, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace tx5
