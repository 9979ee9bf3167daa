/*
 * Checks which of two folders, the program's or the working directory, is chosen as the resources
 * root. Each case builds both in a temporary folder, fills them with the named entries and
 * compares the choice. The program folder wins if it holds a models, python or data folder;
 * otherwise the working directory wins if it holds a data folder, and the program folder is the
 * fallback.
 */
#include "core/ResourcesRoot.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
// Stands for the expected folder, because the real paths exist only once the test has made its
// temporary folder.
enum class Root
{
    program,
    working
};

struct RootCase
{
    const char* name;
    juce::StringArray programFolders;
    juce::StringArray programFiles;
    juce::StringArray workingFolders;
    Root expected;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in place of its raw
// bytes.
void PrintTo (const RootCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResourcesRootCases : public ::testing::TestWithParam<RootCase>
{
};
} // namespace

TEST_P (ResourcesRootCases, PicksTheFolderWithTheData)
{
    const auto& c = GetParam();
    const auto base = test::makeTempFolder ("root");
    const auto program = base.getChildFile ("program");
    const auto working = base.getChildFile ("working");
    program.createDirectory();
    working.createDirectory();
    for (const auto& name : c.programFolders)
        program.getChildFile (name).createDirectory();
    // Makes an empty plain file, which lets a case show that a file called data does not pass for
    // the folder.
    for (const auto& name : c.programFiles)
        program.getChildFile (name).create();
    for (const auto& name : c.workingFolders)
        working.getChildFile (name).createDirectory();

    EXPECT_EQ (findResourcesRootFrom (program, working), c.expected == Root::program ? program : working);
}

INSTANTIATE_TEST_SUITE_P (
    Roots, ResourcesRootCases,
    ::testing::Values (RootCase { "ProgramHasModels", { "models" }, {}, { "data" }, Root::program },
                       RootCase { "ProgramHasPython", { "python" }, {}, { "data" }, Root::program },
                       RootCase { "ProgramHasData", { "data" }, {}, {}, Root::program },
                       RootCase { "WorkingDirectoryHasData", {}, {}, { "data" }, Root::working },
                       RootCase { "WorkingDirectoryHasOnlyModels", {}, {}, { "models" }, Root::program },
                       RootCase { "NeitherHasAnything", {}, {}, {}, Root::program },
                       RootCase { "PlainFileNamedDataDoesNotCount", {}, { "data" }, { "data" }, Root::working }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (ResourcesRoot, RunningTestProgramResolvesToAnExistingFolder)
{
    // The answer depends on where the test program lies, so only its being a folder is checked.
    EXPECT_TRUE (findResourcesRoot().isDirectory());
}

} // namespace tx5
