#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    tx5::test::sandboxUserFolders();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new tx5::test::JuceEnvironment());
    return RUN_ALL_TESTS();
}
