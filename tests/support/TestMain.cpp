#include "support/ChildRole.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>

namespace juce
{
extern int juce_gtkWebkitMain (int argc, const char* argv[]);
}

int main (int argc, char** argv)
{
    // The system web view's helper: a test that shows the real view has JUCE run it in a fresh copy of this
    // program (see WebViewHelperByExec), since a helper forked from a busy test process can deadlock.
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce::juce_gtkWebkitMain (argc, (const char**) argv);

    if (const auto exitCode = tx5::test::runChildRoleIfAsked (argc, argv); exitCode >= 0)
        return exitCode;

    tx5::test::sandboxUserFolders();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new tx5::test::JuceEnvironment());
    return RUN_ALL_TESTS();
}
