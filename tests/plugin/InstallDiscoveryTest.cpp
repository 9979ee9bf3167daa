/*
 * Runs discoverInstallFolder against a temporary folder tree and checks which candidate folder
 * wins. Each test makes candidates valid by giving them a "data" folder, compares the folder
 * returned and looks for the log line that names the place it came from. Several tests then add or
 * alter a candidate and search again, which shows how two places rank against each other.
 */
#include "plugin/InstallDiscovery.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
/** A folder tree with a bundle at <root>/P/Tobrix.vst3 and the install candidates around it. */
class InstallDiscoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = test::makeTempFolder ("install");
        holder = root.getChildFile ("P");
        bundle = holder.getChildFile ("Tobrix.vst3");
        places.libraryFile = bundle.getChildFile ("Contents/x86_64-linux/Tobrix.so");
        // Creating the file also creates the bundle folders above it. No candidate has a "data"
        // folder yet, so each test starts with nothing to find.
        places.libraryFile.create();
        places.systemInstallFolder = root.getChildFile ("opt/Tobrix");
        places.userDataFolder = root.getChildFile ("home/.config/Tobrix5");
    }

    // The "data" subfolder is what makes a folder count as an install. Missing parents are created
    // too, so a test may pass a path that does not exist yet.
    static juce::File makeInstall (const juce::File& folder)
    {
        folder.getChildFile ("data").createDirectory();
        return folder;
    }

    juce::File root, holder, bundle;
    InstallDiscoveryPlaces places;
    test::LogCapture log;
};
} // namespace

TEST_F (InstallDiscoveryTest, ARecordedPathWithoutDataFallsThroughToTheSystemFolder)
{
    const auto recorded = root.getChildFile ("recorded");
    recorded.createDirectory();
    places.recordedPath = recorded.getFullPathName();
    const auto system = makeInstall (places.systemInstallFolder);
    EXPECT_EQ (discoverInstallFolder (places), system);
    EXPECT_TRUE (log.contains ("[TX5AudioProcessor] VST3 mode: app directory from Program Files: " + system.getFullPathName()));

    makeInstall (recorded);
    // The system folder is still valid here, so getting the recorded one back shows that it ranks
    // higher. The added newline must not spoil the path.
    places.recordedPath += "\n";
    EXPECT_EQ (discoverInstallFolder (places), recorded);
    EXPECT_TRUE (log.contains ("app directory from registry: "));
}

TEST_F (InstallDiscoveryTest, TheFolderHoldingTheBundleComesBeforeTheWalkUp)
{
    makeInstall (holder);
    makeInstall (holder.getChildFile ("TX5_Portable"));
    EXPECT_EQ (discoverInstallFolder (places), holder);
    EXPECT_TRUE (log.contains ("app directory next to VST3 bundle: "));
}

TEST_F (InstallDiscoveryTest, APortableFolderBesideTheBundleIsFoundAtTheFourthLevel)
{
    // Going up from Tobrix.so, the levels are x86_64-linux, Contents, Tobrix.vst3 and P;
    // TX5_Portable lies in P, the fourth.
    const auto portable = makeInstall (holder.getChildFile ("TX5_Portable"));
    EXPECT_EQ (discoverInstallFolder (places), portable);
    EXPECT_TRUE (log.contains ("app directory from TX5_Portable: " + portable.getFullPathName()));
}

TEST_F (InstallDiscoveryTest, WalkingUpFindsAnAncestorAndNeverTheRoot)
{
    makeInstall (root);
    EXPECT_EQ (discoverInstallFolder (places), root);
    EXPECT_TRUE (log.contains ("app directory walking up from VST3: " + root.getFullPathName()));

    // The only folder above this library is the file system root and the other places are left
    // unset, so the result is an empty File.
    InstallDiscoveryPlaces atTop;
    atTop.libraryFile = juce::File ("/Tobrix.so");
    EXPECT_EQ (discoverInstallFolder (atTop), juce::File());
}

TEST_F (InstallDiscoveryTest, TheBreadcrumbBesideTheBundleWinsOverTheOneBesideTheLibrary)
{
    const auto first = makeInstall (root.getChildFile ("elsewhere/first"));
    const auto second = makeInstall (root.getChildFile ("elsewhere/second"));
    places.libraryFile.getSiblingFile ("tx5_install_path.txt").replaceWithText (second.getFullPathName());
    EXPECT_EQ (discoverInstallFolder (places), second);

    // Both breadcrumbs now exist. The spaces before the path and the line ending after it must be
    // ignored for the folder to match.
    holder.getChildFile ("tx5_install_path.txt").replaceWithText ("  " + first.getFullPathName() + "\r\n");
    EXPECT_EQ (discoverInstallFolder (places), first);
    EXPECT_TRUE (log.contains ("app directory from breadcrumb: " + first.getFullPathName()));
}

TEST_F (InstallDiscoveryTest, TheUserFolderQualifiesOnlyWithData)
{
    places.userDataFolder.createDirectory();
    EXPECT_EQ (discoverInstallFolder (places), juce::File());

    makeInstall (places.userDataFolder);
    EXPECT_EQ (discoverInstallFolder (places), places.userDataFolder);
    EXPECT_TRUE (log.contains ("app directory from AppData: "));

    holder.getChildFile ("data").replaceWithText ("a file, not a folder");
    EXPECT_FALSE (isInstallFolder (holder));
}

TEST_F (InstallDiscoveryTest, TheBundlesOwnResourcesComeLastWhenNoInstallFolderExists)
{
    const auto inside = makeInstall (bundle.getChildFile ("Contents/Resources"));
    EXPECT_EQ (bundledResourcesFolder (places.libraryFile), inside);
    EXPECT_EQ (discoverInstallFolder (places), inside);
    EXPECT_TRUE (log.contains ("[TX5AudioProcessor] VST3 mode: app directory inside VST3 bundle: " + inside.getFullPathName()));

    // With both folders valid, the user folder ranks above the resources inside the bundle.
    makeInstall (places.userDataFolder);
    EXPECT_EQ (discoverInstallFolder (places), places.userDataFolder);
}

} // namespace tx5
