#pragma once

#include "pages/browser/SampleBrowserPage.h"
#include "pages/browser/SampleBrowserTile.h"
#include "support/SyntheticMouse.h"
#include "support/TestEnvironment.h"

#include <optional>

namespace tx5::test
{

/** A click on the tile, once the preview plays what it resolved for it. Played from memory: the first block the
    page's preview renders (the caller prepared its master mixer). Streamed from disk: none, and the page's
    current preview file is that file. False when nothing played. */
inline bool clickTileAndRender (SampleBrowserPage& browser, SampleBrowserPage::Tile& tile, const juce::File& streamedFile,
                                int blockSize, std::optional<juce::AudioBuffer<float>>& firstBlock)
{
    click (tile, tile.getLocalBounds().getCentre());
    if (! pumpUntil ([&] { return browser.isRamPlayback() ? browser.getBufferSource().isPlaying()
                                                          : browser.getCurrentPreviewFile() == streamedFile; }))
        return false;
    firstBlock.reset();
    if (browser.isRamPlayback())
    {
        juce::AudioBuffer<float> out (2, blockSize);
        out.clear();
        juce::AudioSourceChannelInfo info (&out, 0, blockSize);
        browser.getMasterMixer().getNextAudioBlock (info);
        firstBlock = std::move (out);
    }
    return true;
}

} // namespace tx5::test
