// Play state: the playback marker on tiles and the timer that follows one-shots and pad plays.

#include "pages/browser/SampleBrowserPage.h"

#include "pages/browser/SampleBrowserTile.h"

namespace tx5
{

// There is one marker for the whole page, so starting it here replaces one still fading on another
// tile. A negative index means no sample and leaves the current marker alone.
void SampleBrowserPage::startPlaybackMarker (int sampleIndex, float progress)
{
    if (sampleIndex < 0)
        return;
    markerActive_ = true;
    markerIndex_ = sampleIndex;
    markerPosition_ = juce::jlimit (0.0f, 1.0f, progress);
    markerAlpha_ = 1.0f;
    refreshTilePlayStates();
}

// A pad play wins over preview and marker on its tile. Where preview and marker meet on one tile,
// the position shown is the preview's.
void SampleBrowserPage::refreshTilePlayStates()
{
    for (auto* tile : tiles_)
    {
        const auto i = tile->index_;
        if (const auto pad = padPlayStates_.find (i); pad != padPlayStates_.end())
        {
            tile->setPlaybackState (true, pad->second.progress, false, 1.0f);
            continue;
        }
        const auto playing = isPreviewPlaying_ && i == playingIndex_;
        const auto marker = markerActive_ && i == markerIndex_;
        tile->setPlaybackState (playing, playing ? playProgress_ : (marker ? markerPosition_ : 0.0f), marker,
                                marker ? markerAlpha_ : 0.0f);
    }
}

void SampleBrowserPage::timerCallback()
{
    // Skips the whole tick, as the graph's sources are read below. Pad progress loses nothing,
    // since it is computed from the start time and not added up tick by tick.
    if (graph_->transitionInProgress.load())
        return;

    pruneFinishedOneShots();

    if (! padPlayStates_.empty())
    {
        const auto now = nowMs_();
        for (auto it = padPlayStates_.begin(); it != padPlayStates_.end();)
        {
            const auto index = it->first;
            auto& state = it->second;
            // Milliseconds to seconds: 250 ms into a pad of 1 s gives progress 0.25. A duration of
            // 0 fails the test below, so it is never divided by.
            const auto elapsed = (now - state.startMs) * 0.001;
            if (elapsed < state.durationSec)
            {
                state.progress = juce::jlimit (0.0f, 1.0f, static_cast<float> (elapsed / state.durationSec));
                if (auto* tile = firstTileWithIndex (index); tile != nullptr && (tile->playing_ || tile->markerShown_))
                    tile->setPlaybackState (tile->playing_, state.progress, tile->markerShown_, tile->markerStrength_);
                ++it;
                continue;
            }

            if (index >= 0)
            {
                markerActive_ = true;
                markerIndex_ = index;
                markerPosition_ = juce::jlimit (0.0f, 1.0f, state.progress);
                markerAlpha_ = 1.0f;
                // The pad entry is still in the map, so this draws its tile as playing. The call
                // below undoes that, and the fade step at the end of this tick shows the marker
                // once the entry is erased.
                refreshTilePlayStates();
            }
            if (auto* tile = firstTileWithIndex (index))
                tile->setPlaybackState (false, 0.0f, false, 1.0f);
            it = padPlayStates_.erase (it);
        }
    }

    if (isPreviewPlaying_)
    {
        auto& graph = *graph_;
        const auto stopped = ramPlayback_ ? ! graph.bufferSource.isPlaying() : ! graph.transport.isPlaying();
        if (stopped)
        {
            // Must run before the resets below, which wipe the index and progress it takes over.
            startPlaybackMarker (playingIndex_, playProgress_);
            isPreviewPlaying_ = false;
            playingIndex_ = -1;
            playProgress_ = 0.0f;
            playDurationSec_ = 0.0;
            currentFile_ = juce::File();
        }
        else if (playDurationSec_ > 0.0)
        {
            // RAM playback measures progress in samples, the transport in seconds against
            // playDurationSec_.
            if (ramPlayback_)
            {
                const auto length = graph.bufferSource.getLengthInSamples();
                playProgress_ = length > 0 ? juce::jlimit (0.0f, 1.0f, static_cast<float> (graph.bufferSource.getPosition()) / length) : 0.0f;
            }
            else
            {
                playProgress_ = juce::jlimit (0.0f, 1.0f, static_cast<float> (graph.transport.getCurrentPosition() / playDurationSec_));
            }
            refreshTilePlayStates();
        }
    }

    if (markerActive_)
    {
        // From 1.0 the strength is 0.04 after 12 ticks and 0 after 13, when the marker is cleared
        // and the tiles are refreshed a last time without it.
        markerAlpha_ = juce::jmax (markerAlpha_ - 0.08f, 0.0f);
        refreshTilePlayStates();
        if (markerAlpha_ <= 0.01f)
        {
            markerActive_ = false;
            markerAlpha_ = 0.0f;
            markerIndex_ = -1;
            markerPosition_ = 1.0f;
            refreshTilePlayStates();
        }
    }
}

} // namespace tx5
