// The wave preview page's audio chain, file loading, the 808 bass stem and the spectral colours.

#include "pages/preview/WavePreviewPage.h"

#include "analysis/tempo/EightOhEightDetector.h"
#include "audio/EightOhEightSliceExport.h"
#include "audio/ProcessingCoordinatorService.h"
#include "core/AudioFormats.h"
#include "core/DetachedJobs.h"
#include "core/PluginPreviewService.h"
#include "core/ThreadBoundary.h"
#include "pages/preview/SpectralColours.h"

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}
} // namespace

// Takes the playback chain apart from its output end inwards: first whatever pulls the audio, then
// each source before the one it reads from. The sources are linked by raw pointers, so freeing an
// inner one while an outer one is still being pulled would read freed memory. With false, the
// processing source object stays alive but detached, until buildAndAttachChain() replaces it.
void WavePreviewPage::detachAndDestroyChain (bool destroyProcessingSource)
{
    transportSource_.stop();
    if (pluginPreviewAttached_ && processingSource_ != nullptr)
    {
        // The mixer and the player take their locks while their inputs change: once these calls return,
        // no block of the old chain is being pulled or will be.
        if (auto* preview = findPreviewMixerService())
            preview->getMixer().removeInputSource (processingSource_.get());
        pluginPreviewAttached_ = false;
    }
    // Done whether or not the player was in use, so either route out of the page is closed before
    // anything is freed.
    audioEngine_.player_.setSource (nullptr);

    if (destroyProcessingSource)
        processingSource_.reset();
    stSource_.reset();
    // The transport keeps a raw pointer to the dual source or the reader source, so it must let go
    // before those two are reset.
    transportSource_.setSource (nullptr);
    dualReaderSource_.reset();
    readerSource_.reset();
}

// Builds the chain from the file outwards: reader, transport, SoundTouch stage, processing source,
// and then the player or the plugin's preview mixer. Callers run detachAndDestroyChain() first,
// because the assignments here free any earlier source of the same kind.
void WavePreviewPage::buildAndAttachChain (const juce::File& file)
{
    // A compressed file's length is known once its levels are in.
    thumbnail_.onLoaded = [this]
    {
        if (zoomController_ != nullptr)
            zoomController_->setAudioLength (thumbnail_.getTotalLength());
    };
    thumbnail_.setFile (file);
    currentFile_ = file;
    // Zero means the length is not known yet. It stays so until takeAudioLength() runs, either
    // below or when the spectral walk reports how much audio it read.
    audioLengthSec_ = 0.0;
    selectAllPending_ = false;

    auto* reader = formatManager_.createReaderFor (file);
    // For a file that cannot be read, the thumbnail and current file are already set but no chain
    // is attached.
    if (reader == nullptr)
        return;

    const double sourceRate = reader->sampleRate;
    // A WAV's or AIFF's length is bounded by its bytes; a compressed file's is known once its walk ends.
    if (! lengthIsUnconfirmed (*reader) && sourceRate > 0.0)
        takeAudioLength ((double) reader->lengthInSamples / sourceRate);
    // The reader source owns the reader from here on; passing true makes it delete the reader.
    readerSource_ = std::make_unique<juce::AudioFormatReaderSource> (reader, true);
    // No read-ahead buffer or thread is used, so the file is read as blocks are pulled. The file's
    // rate is passed so that the transport resamples to the device rate and the pitch stays right.
    transportSource_.setSource (readerSource_.get(), 0, nullptr, sourceRate, 2);

    stSource_ = std::make_unique<SoundTouchSource> (&transportSource_, false);
    // The new stage starts from the knobs' present values, so speed and pitch carry over from one
    // file to the next.
    stSource_->setTempo (speedSlider_.getValue());
    stSource_->setPitchSemitones (pitchSlider_.getValue());

    // The old processing source is no longer pulled by anything here, so it can go.
    processingSource_ = std::make_unique<ProcessingAudioSource> (stSource_.get(), &processing_->preview());
    processingSource_->setProcessingEnabled (currentStep_ == stepProcess && hasActiveProcessing());

    // The player and the mixer are alternatives. Only the mixer route sets pluginPreviewAttached_,
    // which tells the teardown to remove the input again.
    if (audioEngine_.isConnected())
    {
        audioEngine_.player_.setSource (processingSource_.get());
        log ("[Preview] Audio chain connected via AudioEngine (standalone)");
    }
    else if (auto* preview = findPreviewMixerService())
    {
        preview->getMixer().addInputSource (processingSource_.get(), false);
        pluginPreviewAttached_ = true;
        log ("[Preview] Audio chain connected via PluginPreviewService (VST3)");
    }
}

// Clears what was derived from the previous file, so no slice, tempo, grid or colour of it shows
// over the new one. The free selection and the 808 state are not touched here; loadFile() resets
// them itself.
void WavePreviewPage::resetWorkflowForNewFile()
{
    currentStep_ = stepLength;
    selectionLocked_ = false;
    lockedSelectionStart_ = lockedSelectionEnd_ = 0.0;
    zoomLevel_ = 1.0f;
    zoomAnchorTime_ = 0.0;
    slicePoints_.clear();
    erasedSliceIndices_.clear();
    detectedLoops_.clear();
    tempoReady_ = false;
    detectedBpm_ = 0.0f;
    currentBeatGrid_ = {};
    loopRanges_.clear();
    tempoCandidates_ = {};
    spectralColorsReady_ = false;
    spectralColoursFailed_ = false;
    spectralColors_.clear();
    gridLocked_ = false;
    // Set without notification, so clearing the toggle does not run its click handling in the
    // middle of the reset.
    tempo_.lockGridToggle.setToggleState (false, juce::dontSendNotification);
    processedReady_ = false;
    processingInProgress_ = false;
    renderPending_ = false;
    if (processedThumbnail_ != nullptr)
        processedThumbnail_->clear();
    updateWorkflowState();
    log ("[Preview] Workflow reset to Step 1 for new file");
}

// True only for a file that opens and is empty. One that cannot be opened gives false and so
// passes this test.
bool WavePreviewPage::holdsNoSamples (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager_.createReaderFor (file));
    return reader != nullptr && reader->lengthInSamples < 1;
}

// Loads a file for the full workflow. The order matters: the old spectral walk is stopped and the
// load id raised before new work starts, the old chain is gone before the new one is built, and
// the 808 state comes after that because the bass is mixed into the new reader source.
void WavePreviewPage::loadFile (const juce::File& file)
{
    log ("[Preview] loadFile() called: " + file.getFileName());
    // Nothing to analyse or play: the page keeps what it shows, and no step waits for an analysis.
    if (! batchOwnLoad_ && holdsNoSamples (file))
    {
        const auto message = "Could not read audio file: " + file.getFileName();
        log ("[Preview] " + message);
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Load Failed", message);
        return;
    }
    // A load from outside the batch ends batch mode, while the batch's own loads keep it.
    if (batchMode_ && ! batchOwnLoad_)
        leaveBatchMode();
    stopSpectralColours();
    // Results carry the id of the load that started them, so raising it here makes late ones from
    // the previous file recognisable.
    ++loadId_;
    resetWorkflowForNewFile();

    // A connection is tried only when neither output is in use. If it fails, buildAndAttachChain()
    // turns to the preview mixer.
    if (! audioEngine_.isConnected() && ! pluginPreviewAttached_ && ! audioEngine_.connect())
        log ("[Preview] AudioEngine not connected (no audio service) - trying the preview mixer");

    detachAndDestroyChain (false);
    log ("[Preview] Old audio chain safely disconnected");
    selectionStart_ = selectionEnd_ = 0.0;
    buildAndAttachChain (file);

    // In batch mode the batch workers analyse every file.
    if (! batchMode_)
    {
        runBpmDetection (file);
        computeSpectralColors (file);
    }
    if (tooltipOverlay_ != nullptr && ! tooltipOverlay_->hasSeenTooltip ("step1_intro"))
        pendingTooltipId_ = "step1_intro";

    if (zoomController_ != nullptr)
    {
        // The length goes in before the zoom is reset, so the reset view is based on the new file.
        // For a file still being read, the thumbnail's onLoaded callback sends the length again.
        zoomController_->setAudioLength (thumbnail_.getTotalLength());
        zoomController_->resetZoom();
    }
    load808State (file);
    updateSelectionState();
    repaint();
    if (isShowing())
        grabKeyboardFocus();
}

// Swaps the waveform and the playback chain only. Unlike loadFile(), it keeps the workflow step
// and its results, and starts neither tempo detection nor a colour walk.
void WavePreviewPage::loadFileForDisplay (const juce::File& file)
{
    log ("[Preview] loadFileForDisplay() - loading waveform only: " + file.getFileName());
    if (! audioEngine_.isConnected())
        audioEngine_.connect();
    stopSpectralColours();
    detachAndDestroyChain (true);
    buildAndAttachChain (file);
    if (zoomController_ != nullptr)
        zoomController_->setAudioLength (thumbnail_.getTotalLength());
    repaint();
}

// Returns the page to having no file. The chain is detached before the engine is disconnected, so
// the player no longer refers to the page's sources by then.
void WavePreviewPage::resetPreview()
{
    log ("[Preview] resetPreview() called - thread-safe teardown");
    stopSpectralColours();
    detachAndDestroyChain (false);
    if (audioEngine_.isConnected())
    {
        log ("[Preview] Disconnecting AudioEngine to prevent conflicts");
        audioEngine_.disconnect();
    }
    thumbnail_.clear();
    selectionStart_ = selectionEnd_ = 0.0;
    currentFile_ = juce::File();
    audioLengthSec_ = 0.0;
    selectAllPending_ = false;
    updateSelectionState();
    repaint();
    log ("[Preview] resetPreview() complete");
}

// The bass is shown only when a cached analysis loads from the drum file's folder, is valid, and
// has a user choice of 1. Anything else, including a missing cache, ends in the hidden mode.
void WavePreviewPage::load808State (const juce::File& drumFile)
{
    const auto folder = drumFile.getParentDirectory();
    EightOhEightDetector::Result analysis;
    bool shown = false;
    if (EightOhEightDetector::Result::loadFromCacheDir (folder, analysis) && analysis.valid)
    {
        if (analysis.userChoice == 1)
        {
            log ("[WavePreviewPage]   Decision: SHOW (user opted in)");
            shown = true;
            eightOhEightMode_ = eightOhEightShown;

            const auto bass = eightOhEightSlices::findBassStem (folder);
            if (bass.existsAsFile())
                loadBassStem (bass);
            else
                log ("[WavePreviewPage] WARNING: no bass*.wav found in stem dir");
        }
        else
        {
            log ("[WavePreviewPage]   Decision: HIDE (user did not opt in)");
        }
    }
    else
    {
        log ("[WavePreviewPage]   Decision: no 808 analysis -> Hidden");
    }

    if (! shown)
    {
        eightOhEightMode_ = eightOhEightHidden;
        // No other song's 808 slices may reach a later job on this loop.
        ProcessingCoordinatorService::setEightOhEightStemHint (juce::File());
    }
    // The layout is redone as well as the painting, since the mode may just have changed.
    resized();
    repaint();
}

// Puts the bass stem beside the drums in the running chain. Only the transport's input changes;
// the stages after it keep pulling from the same transport, so nothing has to be detached.
void WavePreviewPage::loadBassStem (const juce::File& bassFile)
{
    bassStemFile_ = bassFile;
    bassThumbnail_.setFile (bassFile);
    // The hint is the folder and not the file, and it is set before the reader is opened, so it
    // stands even if the stem cannot be played.
    ProcessingCoordinatorService::setEightOhEightStemHint (bassFile.getParentDirectory());

    auto* reader = formatManager_.createReaderFor (bassFile);
    if (reader == nullptr)
    {
        log ("[WavePreviewPage]   WARNING: could not create reader for bass WAV");
        return;
    }
    const double bassRate = reader->sampleRate;
    auto newBass = std::make_unique<juce::AudioFormatReaderSource> (reader, true);
    // Without a drum reader there is nothing to pair with. The bass source is kept, but the
    // transport is left as it was.
    if (readerSource_ == nullptr)
    {
        bassReaderSource_ = std::move (newBass);
        log ("[WavePreviewPage]   WARNING: drum readerSource_ is null; bass not wired");
        return;
    }

    // The dual source gets plain pointers, so both readers must outlive it. That is also why the
    // old dual source is replaced before the old bass reader below.
    auto newDual = std::make_unique<DualReaderSource> (readerSource_.get(), newBass.get());
    // The transport swaps sources under its lock; the old pair is freed only after that.
    transportSource_.setSource (newDual.get(), 0, nullptr, bassRate, 2);
    dualReaderSource_ = std::move (newDual);
    bassReaderSource_ = std::move (newBass);
    log ("[WavePreviewPage]   transport routed via DualReaderSource (drum+bass)");
}

// ---------------------------------------------------------------------------------------------- colours

void WavePreviewPage::computeSpectralColors (const juce::File& file)
{
    log ("[Preview] === STARTING ASYNC SPECTRAL COLORS ===");
    spectralColors_.clear();
    spectralColorsReady_ = false;
    spectralColoursFailed_ = false;

    juce::Component::SafePointer<WavePreviewPage> page (this);
    const int loadId = loadId_;
    spectralWalk_->store (loadId); // an earlier load's walk stops
    const auto path = file.getFullPathName();
    runDetached (services_.registry, [page, loadId, path, walk = spectralWalk_]
    {
        // A walk that cannot read the file or throws ends with no colours, so the chip does not wait for them.
        const auto publish = [page, loadId] (std::vector<juce::Colour> colours, double seconds)
        {
            juce::MessageManager::callAsync ([page, loadId, seconds, colours = std::move (colours)]() mutable
            {
                if (auto* p = page.getComponent())
                    p->applySpectralColours (loadId, std::move (colours), seconds);
            });
        };
        runAtThreadBoundary ("[Preview]", "Spectral thread", [&]
        {
            log ("[Preview] Spectral thread: Starting analysis...");
            // The worker sets up its own format manager and reader, so it shares neither with the
            // page.
            juce::AudioFormatManager formats;
            registerBasicFormats (formats);
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));
            if (reader == nullptr)
            {
                log ("[Preview] Spectral thread: Failed to create reader");
                publish ({}, 0.0);
                return;
            }
            // The walk goes on only while the shared value still equals its own load id. If load 4
            // is running and load 5 stores its id, the test turns true for load 4.
            const auto stopped = [&walk, loadId] { return walk->load() != loadId; };
            auto colours = spectralColours::analyse (*reader, spectralSliceWidth_, stopped);
            // A stopped walk publishes nothing, not even the slices it has, because an incomplete
            // set would pass for a finished one.
            if (stopped())
            {
                log ("[Preview] Spectral thread: stopped after " + juce::String ((int) colours.size()) + " slices");
                return;
            }
            // The walk read the file to where its audio ends, so the reader's length is what the file holds.
            const double seconds = reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
            log ("[Preview] Spectral thread: " + juce::String ((int) colours.size()) + " slices, done");
            publish (std::move (colours), seconds);
        }, [&publish] (const juce::String&) { publish ({}, 0.0); });
    });
}

// Replaces the load id in the shared value, which the worker polls. This does not wait: the walk
// ends by itself at its next check.
void WavePreviewPage::stopSpectralColours()
{
    spectralWalk_->store (0);
}

void WavePreviewPage::applySpectralColours (int loadId, std::vector<juce::Colour> colours, double audioSeconds)
{
    // The stop value cannot recall a result that is already queued, so the id is tested again
    // here. A result from load 4 arriving when the page is at load 5 is ignored.
    if (loadId != loadId_)
        return;
    spectralColors_ = std::move (colours);
    // Ready means the walk has ended, not that there are colours. An empty result sets the failed
    // flag as well, so the two cases can be told apart.
    spectralColorsReady_ = true;
    spectralColoursFailed_ = spectralColors_.empty();
    log ("[Preview] " + juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x85")) + " Spectral colors COMPLETE ("
         + juce::String ((int) spectralColors_.size()) + " color slices)");
    if (audioSeconds > 0.0) // a failed walk knows no length
        takeAudioLength (audioSeconds);
    updateWorkflowState();
    repaint();
}

// The one place where a known length reaches the rest of the page. It can run twice for one file,
// first with the header's length and later with the length the walk measured, so each step has to
// bear repeating.
void WavePreviewPage::takeAudioLength (double seconds)
{
    audioLengthSec_ = juce::jmax (0.0, seconds);
    // Keeps all four selection ends inside the file. If a selection ends at 12.5 s and the length
    // turns out to be 10 s, its end becomes 10 s.
    for (auto* t : { &selectionStart_, &selectionEnd_, &lockedSelectionStart_, &lockedSelectionEnd_ })
        *t = juce::jlimit (0.0, audioLengthSec_, *t);
    // A select-all asked for before the length was known is carried out now, once, and also widens
    // the locked selection if there is one.
    if (selectAllPending_)
    {
        selectAllPending_ = false;
        selectionStart_ = 0.0;
        selectionEnd_ = audioLengthSec_;
        if (selectionLocked_)
        {
            lockedSelectionStart_ = 0.0;
            lockedSelectionEnd_ = audioLengthSec_;
        }
    }
    // The view spans what the file holds, no longer a claim the thumbnail may still show.
    if (zoomController_ != nullptr)
        zoomController_->setAudioLength (audioLengthSec_);
    // A tempo can be found before the length is known, leaving a grid with a bpm but no length to
    // fill with beats. Such a grid is completed here; one that already has a length is left alone.
    if (currentBeatGrid_.audioLengthSec <= 0.0 && currentBeatGrid_.bpmResult.bpm > 0.0f)
    {
        currentBeatGrid_.audioLengthSec = audioLengthSec_;
        currentBeatGrid_.rebuildBeats();
        showGridInOverlay();
    }
    updateSelectionState();
    repaint();
}

// Fills the processed waveform straight from memory, with no file involved. A missing thumbnail or
// an empty buffer returns early and leaves the earlier picture in place.
void WavePreviewPage::loadProcessedAudioToThumbnail (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (processedThumbnail_ == nullptr)
    {
        log ("[Preview]   ERROR: processedThumbnail_ is null");
        return;
    }
    if (buffer.getNumSamples() == 0)
    {
        log ("[Preview]   ERROR: Buffer is empty");
        return;
    }
    processedThumbnail_->clear();
    // The reset must come before addBlock(), as it fixes the channel count, rate and total length
    // the samples are stored against. 88200 samples at 44100 Hz give a thumbnail 2 s long.
    processedThumbnail_->reset (buffer.getNumChannels(), sampleRate, buffer.getNumSamples());
    processedThumbnail_->addBlock (0, buffer, 0, buffer.getNumSamples());
    log ("[Preview]   Processed thumbnail: " + juce::String (buffer.getNumSamples()) + " samples, "
         + juce::String (buffer.getNumChannels()) + " channels, " + juce::String (processedThumbnail_->getTotalLength(), 3) + " s");
}

} // namespace tx5
