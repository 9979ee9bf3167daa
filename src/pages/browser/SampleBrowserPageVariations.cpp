/*
 * Shows variations of one sample in a grid laid over the tiles, plays them, and can put a chosen
 * one in place of the sample's file. The shared state is expandedIndex_, an index into allFiles_
 * with -1 for none: it decides which tile shows its extra buttons, where the grid goes and which
 * answers are still wanted. Opening sets it, fills the grid with placeholders and sends a request
 * whose callbacks compare it again when they run; closing resets it. Engine and settings events
 * come in from the bus, move to the message thread and update colours and the default engine.
 */
#include "pages/browser/SampleBrowserPage.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/EventBus.h"
#include "core/FileUtils.h"
#include "pages/browser/BrowserOneShot.h"
#include "pages/browser/SampleBrowserTile.h"
#include "pages/browser/VariationOptionsDialog.h"
#include "variation/VariationManager.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Used for both the placeholders and the request, so the grid shows as many empty cells as
// variations asked for.
constexpr int variationsPerRequest = 10;

/** The original's bytes with the variation's audio: the variation as it is for a WAV original, else encoded
    in the original's own format (AIFF, FLAC). Empty when the variation cannot be read or the format cannot be
    written. */
juce::MemoryBlock encodeForOriginal (const juce::File& variation, const juce::File& original)
{
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    // Decoding comes first even where the raw bytes are used below, so a file that cannot be read
    // as audio, or that holds no samples, does not get as far as replacing the original.
    if (! readWholeFile (formats, variation, audio, sampleRate, DecodeBudget::ownFile()) || audio.getNumChannels() < 1 || audio.getNumSamples() < 1)
        return {};
    // The extension's case does not matter: for kick.WAV the bytes are taken over without
    // re-encoding, while kick.aiff goes on to the encoder.
    if (hasExtensionIgnoringCase (original, { "wav", "wave" }))
    {
        // A short read would put part of a file in place of the original.
        juce::MemoryBlock bytes;
        if (! variation.loadFileAsData (bytes))
            return {};
        return bytes;
    }
    return encodeInFormatOf (original, audio, sampleRate, 24);
}

void showReplaceFailed (const LibraryDialogs& dialogs)
{
    // The callback may be unset; the failure then shows only in the log line each caller writes
    // first.
    if (dialogs.showWarning)
        dialogs.showWarning ("Replace Failed", "Could not replace original file.");
}
} // namespace

// Without a bus nothing is subscribed, and the stored default engine is not loaded here either.
void SampleBrowserPage::subscribeVariationEvents()
{
    auto* bus = services_.bus;
    if (bus == nullptr)
        return;
    const juce::WeakReference<SampleBrowserPage> weakThis (this);
    // The bus may deliver on any thread; the page is touched on the message thread only.
    auto onMessageThread = [weakThis] (void (SampleBrowserPage::*handler) (const juce::var&))
    {
        return [weakThis, handler] (const juce::var& payload)
        {
            // Already on the message thread, the handler runs within the delivery itself, so its
            // effect is there when the callback returns.
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            {
                if (weakThis != nullptr)
                    (weakThis.get()->*handler) (payload);
                return;
            }
            // The page can be destroyed before the posted call runs, hence the second test inside
            // it. The payload is captured by value, and a var shares ownership of its object, so
            // the data lives until then.
            juce::MessageManager::callAsync ([weakThis, handler, payload]
            {
                if (weakThis != nullptr)
                    (weakThis.get()->*handler) (payload);
            });
        };
    };
    engineChangedUiSubscription_ = bus->subscribe ("tx5.variation.engine.changed.ui",
                                                   onMessageThread (&SampleBrowserPage::handleEngineChangedUi));
    variationSettingsSubscription_ = bus->subscribe ("tx5.variation.settings.changed",
                                                     onMessageThread (&SampleBrowserPage::handleVariationSettingsChanged));

    // Events report later changes only, so the starting value is read from the settings, with
    // "dynamic" when none is stored.
    const auto engine = sharedSettings().getValue ("variationDefaultEngine", "dynamic");
    engineColorManager_.setDefaultEngine ((int) variationEngineFromString (engine));
    log ("[TARGET] [SampleBrowserPage] Initial default engine loaded: " + engine);
}

// Does for one tile what setTilesForExpansion does for the whole list, but leaves the tile alone
// while no grid is showing and does not repaint it.
void SampleBrowserPage::applyVariationState (Tile& tile) const
{
    if (expandedIndex_ < 0 || variationGrid_ == nullptr || ! variationGrid_->isVisible())
        return;
    const auto expanded = tile.index_ == expandedIndex_;
    tile.getRegenerateButton().setVisible (expanded);
    for (int i = 0; i < 3; ++i)
        tile.getEngineDot (i).setVisible (expanded);
    tile.dimmed_ = ! expanded;
}

// With 4, the tile whose index_ is 4 shows its regenerate button and engine dots, and the others
// are dimmed. With -1, the buttons are hidden everywhere and no tile is dimmed.
void SampleBrowserPage::setTilesForExpansion (int sampleIndex)
{
    for (auto* tile : tiles_)
    {
        // Without the sign test, a tile whose own index_ is -1 would count as expanded when
        // everything is closed.
        const auto expanded = sampleIndex >= 0 && tile->index_ == sampleIndex;
        tile->getRegenerateButton().setVisible (expanded);
        for (int i = 0; i < 3; ++i)
            tile->getEngineDot (i).setVisible (expanded);
        tile->dimmed_ = sampleIndex >= 0 && ! expanded;
        tile->repaint();
    }
}

void SampleBrowserPage::expandVariations (int sampleIndex)
{
    // Set before the request goes out, because the result and error callbacks drop an answer whose
    // index differs from this one.
    expandedIndex_ = sampleIndex;
    if (variationGrid_ == nullptr)
        variationGrid_ = std::make_unique<VariationExpansionGrid>();
    const juce::WeakReference<SampleBrowserPage> weakThis (this);
    // The handlers carry no sample index: confirmReplaceOriginal reads expandedIndex_ at the
    // click, so the reused grid acts on the sample open at that moment.
    variationGrid_->onItemClicked_ = [weakThis] (const juce::File& file)
    {
        if (weakThis != nullptr)
            weakThis->playVariation (file);
    };
    variationGrid_->onReplaceOriginal_ = [weakThis] (const juce::File& file)
    {
        if (weakThis != nullptr)
            weakThis->confirmReplaceOriginal (file);
    };
    // Clears the previous sample's variations first. The placeholders go in before the layout,
    // since layoutVariationGrid takes its height from the grid's preferred height.
    variationGrid_->clear();
    variationGrid_->showPlaceholders (variationsPerRequest);
    variationGrid_->setVisible (true);
    setTilesForExpansion (sampleIndex);
    resized();
    repaint();

    VariationManager::VariationRequest request;
    request.sampleIndex = sampleIndex;
    // getReference needs a valid index; outside the list the path stays empty.
    if (juce::isPositiveAndBelow (sampleIndex, allFiles_.size()))
        request.samplePath = allFiles_.getReference (sampleIndex).getFullPathName();
    // Chosen per sample, so an engine set through handleEngineChangedUi takes effect with the
    // sample's next request.
    request.engine = (VariationEngineId) engineColorManager_.getEngineForSample (sampleIndex);
    request.count = variationsPerRequest;

    VariationManager::requestVariations (
        services_.bus, request,
        [weakThis] (const VariationManager::VariationResult& result)
        {
            // The answer may be late. If sample 3 was requested and sample 7 has been opened
            // since, 7 differs from 3 and the result is dropped.
            if (weakThis == nullptr || weakThis->expandedIndex_ != result.sampleIndex || weakThis->variationGrid_ == nullptr)
                return;
            weakThis->variationGrid_->setVariations (result.files, result.engine);
            // The files may need another height than the placeholders did, so the page is laid out
            // again.
            weakThis->resized();
            weakThis->repaint();
        },
        [weakThis] (int current, int total)
        {
            if (weakThis != nullptr && weakThis->variationGrid_ != nullptr)
                weakThis->variationGrid_->setProgress (current, total);
        },
        [weakThis, sampleIndex] (const juce::String& error)
        {
            // An error carries no sample index, so the index of the request is captured and
            // compared instead.
            if (weakThis == nullptr || weakThis->expandedIndex_ != sampleIndex || weakThis->variationGrid_ == nullptr)
                return;
            weakThis->variationGrid_->showError (error);
            weakThis->repaint();
        });
}

// Toggling the open sample closes it. Toggling another one moves the expansion there directly,
// without closing in between, and reuses the same grid.
void SampleBrowserPage::toggleVariationExpansion (int sampleIndex)
{
    if (expandedIndex_ == sampleIndex && variationGrid_ != nullptr && variationGrid_->isVisible())
    {
        expandedIndex_ = -1;
        variationGrid_->setVisible (false);
        setTilesForExpansion (-1);
        log ("[REFRESH] [QOL] Hiding regenerate button - variations closed");
        resized();
        repaint();
        return;
    }
    if (variationGrid_ != nullptr)
        variationGrid_->setVisible (true);
    expandVariations (sampleIndex);
}

void SampleBrowserPage::closeVariationExpansion()
{
    // Returns early only if there is neither an index nor a visible grid, so a state with just one
    // of them is still cleared.
    if (expandedIndex_ < 0 && (variationGrid_ == nullptr || ! variationGrid_->isVisible()))
        return;
    log ("[SampleBrowserPage] closeVariationExpansion (wasExpanded=" + juce::String (expandedIndex_) + ")");
    // A request that is still running is not cancelled; its result no longer matches this index
    // and is ignored.
    expandedIndex_ = -1;
    if (variationGrid_ != nullptr)
        variationGrid_->setVisible (false);
    setTilesForExpansion (-1);
    resized();
    repaint();
}

void SampleBrowserPage::layoutVariationGrid (const juce::Rectangle<int>& viewportArea, int cw, int th)
{
    if (variationGrid_ == nullptr || expandedIndex_ < 0)
        return;
    // Counted within the current batch of filtered samples: with a batch starting at 40 and the
    // expanded sample at filtered position 47, this becomes 7.
    int position = -1;
    for (int p = batchStart(); p < batchEnd(); ++p)
        if (filteredIndices_[p] == expandedIndex_)
        {
            position = p - batchStart();
            break;
        }
    // The sample is filtered out or lies in another batch, so there is no row to place the grid
    // by.
    if (position < 0)
        return;
    // Five tiles make a row, and the table gives the row where the grid begins. Position 7 is in
    // row 1 and gives 2, the row below; position 12 is in row 2 and gives 0, above the tile. Rows
    // past the last entry use the last one.
    constexpr int rowOffsets[] = { 1, 2, 0, 1 };
    const auto r = rowOffsets[juce::jlimit (0, 3, position / 5)];

    addAndMakeVisible (*variationGrid_);
    variationGrid_->setCellSize (cw, th);
    // For example, with cw 100, th 60 and r 2 the grid is 518 wide and starts 2 * 63 - 15 = 111
    // pixels below the top of the area.
    const juce::Rectangle<int> target (viewportArea.getX(), viewportArea.getY() + r * (th + 3) - 15, 5 * cw + 18,
                                       variationGrid_->getPreferredHeight());
    // Starts with no height and grows to the target in 180 ms, slowing towards the end. Each
    // layout pass restarts this.
    variationGrid_->setBounds (target.withHeight (0));
    variationGrid_->setVisible (true);
    juce::Desktop::getInstance().getAnimator().animateComponent (variationGrid_.get(), target, 1.0f, 180, false, 1.0, 0.0);
}

// A decoded copy held by the grid plays as a one-shot without touching the disk. A missing or
// empty copy takes the slower way through playFile and its teardown.
void SampleBrowserPage::playVariation (const juce::File& file)
{
    auto cached = variationGrid_ != nullptr ? variationGrid_->getCachedSample (file) : nullptr;
    if (cached != nullptr && cached->buffer.getNumSamples() > 0)
        playVariationFromCache (file, std::move (cached));
    else
        playFile (file);
}

void SampleBrowserPage::playVariationFromCache (const juce::File& file,
                                                std::shared_ptr<VariationExpansionGrid::CachedSample> sample)
{
    if (sample == nullptr)
        return;
    log ("[VARCACHE] play: " + file.getFullPathName() + " (" + juce::String (sample->buffer.getNumSamples())
         + " samples @ " + juce::String (sample->sampleRate) + " Hz)");
    // Tested before the running voices are stopped, so they are left alone when no output can be
    // had.
    if (! ensureAudioReady())
    {
        log ("[VARCACHE] ensureAudioReady failed, aborting");
        return;
    }
    stopAllOneShots();

    // The voice holds its share of the entry, so the grid may drop it while it plays.
    std::shared_ptr<const juce::AudioBuffer<float>> buffer (sample, &sample->buffer);
    // The pointer leads to the buffer inside the entry but shares ownership of the whole entry, so
    // no samples are copied.
    addOneShot (std::make_unique<OneShot> (buffer, sample->sampleRate, 1.0f, 0.5f));
    currentFile_ = file;
    // 22050 samples at 44100 Hz give 0.5 s; a rate of zero gives 0 instead of a division by zero.
    playDurationSec_ = sample->sampleRate > 0.0 ? sample->buffer.getNumSamples() / sample->sampleRate : 0.0;
    // ensureAudioReady starts the timer only when it has to reconnect, so it is started here for
    // the usual case.
    startTimerHz (timerHz);
}

void SampleBrowserPage::confirmReplaceOriginal (const juce::File& variation)
{
    if (! juce::isPositiveAndBelow (expandedIndex_, allFiles_.size()))
        return;
    // A copy, not a reference: the list can change while the question is open.
    const auto original = allFiles_.getReference (expandedIndex_);
    if (! variation.existsAsFile() || ! original.getParentDirectory().isDirectory())
        return;
    const auto name = original.getFileName();
    const auto message = "Replace \"" + name + "\" with selected variation?\nA backup will be saved as \"" + name + ".bak\".";
    // Without a way to ask, nothing is replaced.
    if (! libraryDialogs_.askToReplace)
        return;
    const juce::WeakReference<SampleBrowserPage> weakThis (this);
    // The expansion may move to another sample before the answer comes, so the index is fixed now
    // and checked against the file afterwards.
    const auto sampleIndex = expandedIndex_;
    libraryDialogs_.askToReplace ("Replace Original Sample", message,
                                  [weakThis, variation, original, sampleIndex] (bool replace)
                                  {
                                      if (replace && weakThis != nullptr)
                                          weakThis->replaceOriginalWithVariation (variation, original, sampleIndex);
                                  });
}

bool SampleBrowserPage::replaceOriginalWithVariation (const juce::File& variation, const juce::File& original, int sampleIndex)
{
    // Nothing changes unless the first original is kept and the new content is complete.
    const auto listed = juce::isPositiveAndBelow (sampleIndex, allFiles_.size()) && allFiles_.getReference (sampleIndex) == original;
    // If the list was rebuilt during the question, the same index may name another sample; the
    // replacement is then refused.
    if (! listed || ! isRegularFile (variation) || ! isRegularFile (original) || ! original.hasWriteAccess())
    {
        log ("[Browser] Replace refused: " + original.getFullPathName());
        showReplaceFailed (libraryDialogs_);
        return false;
    }
    // Built in memory before the backup is made, so a variation that cannot be converted leaves no
    // new backup file behind.
    const auto bytes = encodeForOriginal (variation, original);
    if (bytes.isEmpty())
    {
        log ("[Browser] Replace refused, cannot read the variation or write this format: " + original.getFileName());
        showReplaceFailed (libraryDialogs_);
        return false;
    }
    // An existing backup is the first original and is kept. A new one must be complete before the original
    // goes: a copy that fails half-way (a full disk) removes what it wrote, and anything else under the
    // backup's name (a folder, a dangling link) is not ours to replace.
    const auto backup = original.getSiblingFile (original.getFileName() + ".bak");
    // After two replacements the backup still holds the sound from before the first. A fresh copy
    // counts only if its size equals the original's.
    const auto backupKept = backup.existsAsFile()
                            || (copyFileChecked (original, backup, ExistingTarget::keep) && backup.getSize() == original.getSize());
    if (! backupKept)
    {
        log ("[Browser] Replace failed, no backup: " + backup.getFullPathName());
        showReplaceFailed (libraryDialogs_);
        return false;
    }
    if (! writeFileAtomically (original, bytes))
    {
        log ("[Browser] Replace failed, the original is unchanged: " + original.getFullPathName());
        showReplaceFailed (libraryDialogs_);
        return false;
    }

    // The variation is the sample's sound now: an edit made before it stands in for it no more.
    editedSamples_.erase (original);
    // Either source may still hold the old sound, so both are stopped and the memory buffer is
    // emptied. Clearing currentFile_ ends the link to what was playing.
    graph_->transport.stop();
    graph_->bufferSource.setPlaying (false);
    graph_->bufferSource.setBuffer (juce::AudioBuffer<float>(), 0.0);
    ramPlayback_ = false;
    currentFile_ = juce::File();
    reloadSoundOf (original);
    {
        // These colours were worked out from the old sound. The map is guarded by analysisLock_,
        // which is held just for the erase.
        std::lock_guard guard (analysisLock_);
        eqWaveColorsByPath_.erase (original.getFullPathName());
    }
    log ("[Browser] [OK] Replaced original sample with variation: " + original.getFileName());
    return true;
}

void SampleBrowserPage::publishVariationSettings (double rate, double strength, bool preserveADSR,
                                                  const juce::String& defaultEngine)
{
    auto* bus = services_.bus;
    if (bus == nullptr)
        return;
    // The var made below takes shared ownership of this object, so it is not deleted by hand.
    auto* object = new juce::DynamicObject();
    object->setProperty ("mutationRate", rate);
    object->setProperty ("mutationStrength", strength);
    object->setProperty ("preserveADSR", preserveADSR);
    object->setProperty ("defaultEngine", defaultEngine);
    // The page listens to this event as well, so its own default engine changes through
    // handleVariationSettingsChanged and not here.
    bus->publish ("tx5.variation.settings.changed", juce::var (object));
}

void SampleBrowserPage::handleEngineChangedUi (const juce::var& payload)
{
    if (! payload.isObject())
        return;
    // A payload without an index gives -1, which fails the range test below, so no tile is
    // recoloured.
    const int sampleIndex = payload.getProperty ("sampleIndex", -1);
    const auto engine = payload.getProperty ("engine", {}).toString();
    const auto engineId = (int) variationEngineFromString (engine);
    engineColorManager_.setEngineForSample (sampleIndex, engineId);
    if (juce::isPositiveAndBelow (sampleIndex, allFiles_.size()))
    {
        const auto& file = allFiles_.getReference (sampleIndex);
        const auto colour = engineColorManager_.getEngineColour (engineId);
        for (auto* tile : tiles_)
        {
            // Matched by file and without stopping at the first hit, so each tile showing this
            // file is updated.
            if (tile->file_ != file)
                continue;
            tile->engineColour_ = colour;
            tile->getVariationButton().ringColour_ = colour;
            tile->getVariationButton().repaint();
            tile->repaint();
            for (int i = 0; i < 3; ++i)
                tile->getEngineDot (i).setMarked (tile->getEngineDot (i).getEngineName() == engine);
        }
    }
    repaint();
}

// Only the default engine matters here; a payload without that property leaves the current default
// as it is.
void SampleBrowserPage::handleVariationSettingsChanged (const juce::var& payload)
{
    if (! payload.isObject() || ! payload.hasProperty ("defaultEngine"))
        return;
    const auto engine = payload.getProperty ("defaultEngine", {}).toString();
    engineColorManager_.setDefaultEngine ((int) variationEngineFromString (engine));
    log ("[TARGET] [SampleBrowserPage] Default engine updated to: " + engine);
}

void SampleBrowserPage::showVariationOptionsDialog()
{
    OptionsComp::launch (*this);
}

} // namespace tx5
