#include "core/BackdropImage.h"

#include "core/ResourcesRoot.h"
#include "core/platform/UserFolders.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
void writePng (const juce::File& file, int width, int height)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}

struct RootOverride
{
    explicit RootOverride (const juce::File& folder) { setResourcesRootOverride (folder); }
    ~RootOverride() { setResourcesRootOverride ({}); }
};
} // namespace

TEST (BackdropImage, TheFirstFileThatDecodesWinsInSearchOrder)
{
    const auto root = test::makeTempFolder ("backdrop");
    const RootOverride useRoot (root);

    root.getChildFile ("backdrop.png").replaceWithText ("not a picture");
    writePng (root.getChildFile ("Tobrix5/backdrop.png"), 6, 4);
    EXPECT_EQ (loadBackdropImage().getBounds(), juce::Rectangle<int> (0, 0, 6, 4)); // the junk file is passed over

    writePng (root.getChildFile ("backdrop.png"), 2, 8);
    EXPECT_EQ (loadBackdropImage().getBounds(), juce::Rectangle<int> (0, 0, 2, 8));
}

TEST (BackdropImage, BackgroundsAreSoughtInTheRootBesideTheProgramThenInTheUserFolder)
{
    const auto root = test::makeTempFolder ("backgrounds");
    const RootOverride useRoot (root);

    const auto candidates = backgroundImageCandidates ("TILESET.png");
    ASSERT_EQ (candidates.size(), 12);
    EXPECT_EQ (candidates.getFirst(), root.getChildFile ("BACKGROUNDS/TILESET.png"));
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    EXPECT_EQ (candidates[1], program.getChildFile ("BACKGROUNDS/TILESET.png"));
    EXPECT_EQ (candidates[2], program.getParentDirectory().getChildFile ("BACKGROUNDS/TILESET.png"));
    EXPECT_EQ (candidates.getLast(), getUserDataFolder().getChildFile ("BACKGROUNDS/TILESET.png"));
}

TEST (BackdropImage, TileIsHalfSizeAndItsOffsetDriftsAndWraps)
{
    EXPECT_EQ (halfSizeTile (juce::Image (juce::Image::RGB, 9, 5, true)).getBounds(), juce::Rectangle<int> (0, 0, 4, 2));
    EXPECT_EQ (halfSizeTile (juce::Image (juce::Image::RGB, 1, 1, true)).getBounds(), juce::Rectangle<int> (0, 0, 1, 1));

    const juce::Image tile (juce::Image::RGB, 2, 1, true);
    struct Step
    {
        float x, y, expectedX, expectedY;
    };
    for (const auto& step : { Step { 0.0f, 0.0f, -0.5f, 0.3f },   // one plain step
                              Step { -1.5f, 0.8f, 0.0f, 0.1f },   // -2 wraps to 0, 1.1 wraps to 0.1
                              Step { 2.5f, -1.4f, 0.0f, -0.1f } }) // 2 and -1.1 wrap back into range
    {
        auto x = step.x;
        auto y = step.y;
        driftBackdrop (tile, x, y);
        EXPECT_NEAR (x, step.expectedX, 1e-5f) << step.x;
        EXPECT_NEAR (y, step.expectedY, 1e-5f) << step.y;
    }

    float x = 3.0f, y = 3.0f;
    driftBackdrop ({}, x, y);
    EXPECT_EQ (x, 3.0f); // no tile, no drift
    EXPECT_EQ (y, 3.0f);
}

} // namespace tx5
