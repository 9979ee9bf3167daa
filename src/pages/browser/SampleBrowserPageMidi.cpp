/*
 * Connects MIDI pad events, the voice mode button, the learn overlay and sequencer previews to the
 * browser page. Pad events arrive over the event bus, are matched to a tile of the current grid
 * and leave a play state that the page's timer advances; a stop turns that state into a playback
 * marker. The subscriptions hold the page's bare pointer, so they must be removed before the page
 * goes. Roll previews turn a step into timed hits, played at once or through the delay function
 * given to setClock().
 */
#include "pages/browser/SampleBrowserPage.h"

#include "core/EventBus.h"
#include "core/midi/MidiMappingService.h"
#include "pages/browser/BrowserPadEvents.h"
#include "pages/browser/RollPreviewPlan.h"
#include "pages/browser/SampleBrowserTile.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

const juce::Colour monoText { 0xffff6644 };
const juce::Colour polyText { 0xff00ff88 };
} // namespace

// Pad events --------------------------------------------------------------------------------------------------

void SampleBrowserPage::subscribeMidiPadEvents()
{
    auto* bus = services_.bus;
    // With no bus the subscription ids stay as they are, and unsubscribeMidiPadEvents() returns
    // early in the same way.
    if (bus == nullptr)
        return;

    // The service publishes these on the message thread, so the handlers touch the page directly.
    padTriggeredSubscription_ = bus->subscribe ("midi.pad.triggered", [this] (const juce::var& payload) { onPadTriggered (payload); });
    learnLockedSubscription_ = bus->subscribe ("midi.learn.locked", [this] (const juce::var& payload) { onMidiLearnLocked (payload); });
    padStoppedSubscription_ = bus->subscribe ("midi.pad.stopped", [this] (const juce::var& payload) { onPadStopped (payload); });
}

// Also ends the host tempo subscription. An id of 0 means not subscribed, and the exchange sets it
// back to 0, so a second call finds nothing to remove.
void SampleBrowserPage::unsubscribeMidiPadEvents()
{
    auto* bus = services_.bus;
    if (bus == nullptr)
        return;

    for (auto [topic, id] : { std::pair { "midi.pad.triggered", &padTriggeredSubscription_ },
                              std::pair { "midi.learn.locked", &learnLockedSubscription_ },
                              std::pair { "midi.pad.stopped", &padStoppedSubscription_ },
                              std::pair { "host.tempo", &hostTempoSubscription_ } })
        if (*id != 0)
            bus->unsubscribe (topic, std::exchange (*id, 0));
}

// Matches against the tiles that exist now, so a pad whose sample is on another page gives null,
// as does a payload that cannot be read.
SampleBrowserPage::Tile* SampleBrowserPage::findPadTile (const juce::var& payload) const
{
    const auto event = readPadEvent (payload);
    if (! event)
        return nullptr;

    // Built in tile order, so the position found in this list is also the position in tiles_.
    juce::StringArray batchPaths;
    for (auto* tile : tiles_)
        batchPaths.add (tile->file_.getFullPathName());
    const auto position = findPadTilePosition (batchPaths, *event);
    return position >= 0 ? tiles_[position] : nullptr;
}

void SampleBrowserPage::onPadTriggered (const juce::var& payload)
{
    auto* tile = findPadTile (payload);
    if (tile == nullptr)
        return;

    // Keyed by sample index: striking the same pad again overwrites the entry and restarts its
    // progress at 0. The payload can be dereferenced here because findPadTile() returns a tile
    // only after reading it successfully.
    padPlayStates_[tile->index_] = { nowMs_(), readPadEvent (payload)->durationSec, 0.0f };
    tile->setPlaybackState (true, 0.0f, false, 1.0f);
    // The timer callback is what moves the progress on and ends the play, so it has to be running
    // from here.
    startTimerHz (timerHz);
}

void SampleBrowserPage::onPadStopped (const juce::var& payload)
{
    auto* tile = findPadTile (payload);
    if (tile == nullptr)
        return;

    const auto index = tile->index_;
    if (const auto entry = padPlayStates_.find (index); entry != padPlayStates_.end())
    {
        const auto progress = entry->second.progress;
        // The progress was copied out first because the erase ends the entry. The erase must come
        // before the marker starts, as refreshTilePlayStates() lets a pad entry hide the marker on
        // its tile.
        padPlayStates_.erase (entry);
        startPlaybackMarker (index, progress);
    }
    // Ends the playing look at once; the marker is drawn again by the next timer tick that fades
    // it.
    tile->setPlaybackState (false, 0.0f, false, 1.0f);
}

// Voice mode --------------------------------------------------------------------------------------------------

void SampleBrowserPage::toggleVoiceMode()
{
    // Without a mapping service there is no mode to change, so the button keeps its text.
    auto* midi = midiMapping();
    if (midi == nullptr)
        return;

    const auto mono = ! midi->monoMode.load();
    midi->monoMode.store (mono);
    voiceModeButton_.setButtonText (mono ? "MONO" : "POLY");
    voiceModeButton_.setColour (juce::TextButton::textColourOffId, mono ? monoText : polyText);
    log (juce::String ("[SampleBrowserPage] MIDI voice mode: ") + (mono ? "MONO" : "POLY"));
}

// MIDI learn overlay ------------------------------------------------------------------------------------------

void SampleBrowserPage::showMidiLearnOverlay (const juce::String& fileName)
{
    // Removes an overlay that is still up, so at most one exists and the newest file name is the
    // one shown.
    hideMidiLearnOverlay();
    log ("[SampleBrowserPage] showMidiLearnOverlay for: " + fileName);

    midiLearnOverlay_ = std::make_unique<MidiLearnOverlayComp> (fileName, [this] { hideMidiLearnOverlay(); }, services_.registry);
    addAndMakeVisible (*midiLearnOverlay_);
    midiLearnOverlay_->setBounds (getLocalBounds());
    midiLearnOverlay_->toFront (false);
}

void SampleBrowserPage::hideMidiLearnOverlay()
{
    if (midiLearnOverlay_ == nullptr)
        return;

    log ("[SampleBrowserPage] hideMidiLearnOverlay");
    // Taken out of the page's children while the object still exists, then destroyed.
    removeChildComponent (midiLearnOverlay_.get());
    midiLearnOverlay_.reset();
}

// The payload is not needed: the overlay closes whichever pad was learned, and the tiles are
// repainted to pick up the changed mapping.
void SampleBrowserPage::onMidiLearnLocked (const juce::var&)
{
    log ("[SampleBrowserPage] MIDI learn locked event received");
    hideMidiLearnOverlay();
    for (auto* tile : tiles_)
        tile->repaint();
}

// Previews through the preview chain -------------------------------------------------------------------------

void SampleBrowserPage::setClock (std::function<double()> nowMs, std::function<void (int, std::function<void()>)> callAfterDelay)
{
    // Both functions are called without a test for empty. nowMs must count in milliseconds, since
    // the timer callback multiplies differences by 0.001 to get seconds.
    nowMs_ = std::move (nowMs);
    callAfterDelay_ = std::move (callAfterDelay);
}

// Plays a step the way its roll would sound. A step that plans no hits is played as a single
// one-shot, so a click on it is still heard.
void SampleBrowserPage::triggerRollPreview (const juce::File& file, const StepData& step)
{
    if (! file.existsAsFile())
        return;

    const auto tempo = stepSequencer_ != nullptr ? stepSequencer_->getTempo() : 120.0;
    const auto hits = planRollPreview (step, tempo);
    if (hits.empty())
    {
        triggerOneShot (file, 1.0f, 0.5f);
        return;
    }

    log ("[SampleBrowserPage] triggerRollPreview: " + juce::String (static_cast<int> (hits.size())) + " hits for "
         + file.getFullPathName());
    log ("[SampleBrowserPage]   tempo=" + juce::String (tempo) + " BPM, stepDuration=" + juce::String (rollPreviewStepMs (tempo))
         + " ms");

    int k = 0;
    for (const auto& hit : hits)
    {
        log ("[SampleBrowserPage]   Hit " + juce::String (++k) + ": pos=" + juce::String (hit.offsetSteps) + " -> delay="
             + juce::String (hit.delayMs) + "ms");
        if (hit.delayMs <= 0)
        {
            triggerOneShot (file, 1.0f, 0.5f);
            continue;
        }
        // By the time a delayed hit is due the page may be gone or the file deleted, so both are
        // tested again. Hits already due are played directly above.
        callAfterDelay_ (hit.delayMs, [weakThis = juce::WeakReference<SampleBrowserPage> (this), file]
        {
            if (weakThis != nullptr && file.existsAsFile())
                weakThis->triggerOneShot (file, 1.0f, 0.5f);
        });
    }
}

// The step number is ignored: the sound depends only on the file the sequencer holds for the
// category.
void SampleBrowserPage::previewHitForCategory (DrumCategory category, int)
{
    if (stepSequencer_ == nullptr)
        return;

    const auto file = stepSequencer_->getSampleFileForCategory (category);
    if (! file.existsAsFile())
        return;

    log ("[SampleBrowserPage] MIDI trigger: " + getDrumCategoryName (category) + " -> " + file.getFullPathName());
    triggerOneShot (file, 1.0f, 0.5f); // the row's sound, its edit while it has one
}

} // namespace tx5
