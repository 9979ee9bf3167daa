#include "core/BackdropImage.h"

#include "core/ResourcesRoot.h"
#include "core/platform/UserFolders.h"

#include <BinaryData.h>

namespace tx5
{

namespace
{
constexpr int programFolderLevels = 10;

// The running program file: the executable, or the plug-in's library inside the plug-in.
juce::Array<juce::File> programFolderAndParents()
{
    juce::Array<juce::File> folders;
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    for (int level = 0; level < programFolderLevels; ++level)
    {
        folders.add (folder);
        folder = folder.getParentDirectory();
    }
    return folders;
}

juce::Image decodeIfPresent (const juce::File& file)
{
    return file.existsAsFile() ? juce::ImageFileFormat::loadFrom (file) : juce::Image();
}

void wrap (float& offset, int size)
{
    const auto extent = (float) juce::jmax (1, size);
    if (offset <= -extent)
        offset += extent;
    else if (offset >= extent)
        offset -= extent;
}
} // namespace

juce::Image loadBackdropImage()
{
    const auto root = findResourcesRoot();
    juce::Array<juce::File> candidates { root.getChildFile ("backdrop.png"), root.getChildFile ("Tobrix5/backdrop.png") };
    for (const auto& folder : programFolderAndParents())
    {
        candidates.add (folder.getChildFile ("Tobrix5/backdrop.png"));
        candidates.add (folder.getChildFile ("backdrop.png"));
    }

    for (const auto& candidate : candidates)
        if (auto image = decodeIfPresent (candidate); image.isValid())
            return image;
    return juce::ImageCache::getFromMemory (BinaryData::backdrop_png, BinaryData::backdrop_pngSize);
}

juce::Array<juce::File> backgroundImageCandidates (const juce::String& name)
{
    juce::Array<juce::File> candidates { findResourcesRoot().getChildFile ("BACKGROUNDS").getChildFile (name) };
    for (const auto& folder : programFolderAndParents())
        candidates.add (folder.getChildFile ("BACKGROUNDS").getChildFile (name));
    candidates.add (getUserDataFolder().getChildFile ("BACKGROUNDS").getChildFile (name));
    return candidates;
}

juce::Image halfSizeTile (const juce::Image& image)
{
    return image.rescaled (juce::jmax (1, image.getWidth() / 2), juce::jmax (1, image.getHeight() / 2),
                           juce::Graphics::highResamplingQuality);
}

void driftBackdrop (const juce::Image& tile, float& offsetX, float& offsetY)
{
    if (! tile.isValid())
        return;
    offsetX -= 0.5f;
    offsetY += 0.3f;
    wrap (offsetX, tile.getWidth());
    wrap (offsetY, tile.getHeight());
}

} // namespace tx5
