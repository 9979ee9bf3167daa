/*
 * Pins the order in which modelSearchCandidates lists the places for a model file, and checks that
 * findModelFile returns a file put in one of them. The first two tests pass their own app and exe
 * folders; the last writes into the per-user data folder itself.
 */
#include "separation/ModelLocator.h"

#include "core/platform/UserFolders.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

TEST (ModelLocator, SearchesBesideTheProgramItsBundlesTheUserFolderThenDevelopmentFolders)
{
    const auto root = test::makeTempFolder ("locator");
    const auto app = root.getChildFile ("a/b/app");
    const auto exe = root.getChildFile ("a/exe");
    ASSERT_TRUE (app.createDirectory() && exe.createDirectory());

    const auto candidates = modelSearchCandidates ("m.onnx", app, exe);
    const auto common = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);
    const juce::Array<juce::File> fixed {
        app.getChildFile ("models/m.onnx"),
        app.getChildFile ("Contents/x86_64-win/models/m.onnx"),
        app.getChildFile ("Contents/x86_64-linux/models/m.onnx"),
        app.getChildFile ("Contents/Resources/models/m.onnx"),
        app.getChildFile ("m.onnx"),
        exe.getChildFile ("models/m.onnx"),
        getUserDataFolder().getChildFile ("models/m.onnx"),
        common.getChildFile ("Tobrix/models/m.onnx"),
        common.getChildFile ("Tobrix5/models/m.onnx"),
    };
    // The app folder and its parent exist and add two names each, hence four more. The checks
    // below index past the fixed entries, so a shorter list has to stop the test here.
    ASSERT_GE (candidates.size(), fixed.size() + 4);
    for (int i = 0; i < fixed.size(); ++i)
        EXPECT_EQ (candidates[i], fixed[i]) << i;

    // Then the development folders: the app folder and its parents, two names in each, at most eight levels.
    EXPECT_EQ (candidates[fixed.size()], app.getChildFile ("tools/onnx_benchmark/models/m.onnx"));
    EXPECT_EQ (candidates[fixed.size() + 1], app.getChildFile ("resources/models/m.onnx"));
    EXPECT_EQ (candidates[fixed.size() + 2], app.getParentDirectory().getChildFile ("tools/onnx_benchmark/models/m.onnx"));
    // With nine fixed entries the limit is 9 + 16 + 16 = 41, room for two walks of eight levels.
    EXPECT_LE (candidates.size(), fixed.size() + 2 * 8 + 2 * 8);
}

TEST (ModelLocator, TheWalkUpStopsAtAFolderThatDoesNotExist)
{
    const auto root = test::makeTempFolder ("walk");
    const auto missing = root.getChildFile ("not/there");
    const auto candidates = modelSearchCandidates ("m.onnx", missing, missing);
    // Nine is the fixed list alone: the missing start folder ends the walk at once, although root
    // above it exists.
    EXPECT_EQ (candidates.size(), 9);
}

TEST (ModelLocator, FindsAModelInThePerUserFolder)
{
    EXPECT_EQ (findModelFile ("locator_test_absent.onnx"), juce::File());
    const auto model = getUserDataFolder().getChildFile ("models/locator_test.onnx");
    ASSERT_TRUE (model.getParentDirectory().createDirectory() && model.replaceWithText ("model"));
    EXPECT_EQ (findModelFile ("locator_test.onnx"), model);
}

} // namespace
} // namespace tx5
