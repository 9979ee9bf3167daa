/*
 * Plays sample previews from disk through a transport, from a decoded copy in memory, or as
 * overlapping one-shots, mixed in one graph that feeds an audio device or a plug-in's mixer. Disk
 * playback first takes the chain apart: playFile calls teardownAudioChainAsync, the waits run on a
 * detached thread, and completeToggleStop or completeNewFile rebuilds the chain on the message
 * thread. While transitionInProgress is set, playFile only stores its file in queuedFile_, where a
 * newer request replaces an older one. Detached jobs that drain the graph share ownership of it,
 * so it can outlive the page. Memory playback and one-shots need no teardown.
 */
#include "pages/browser/SampleBrowserPage.h"

#include "core/AudioFiles.h"
#include "core/DetachedJobs.h"
#include "core/PluginPreviewService.h"
#include "core/ServiceRegistry.h"
#include "pages/browser/BrowserOneShot.h"
#include "pages/browser/SampleBrowserTile.h"

#include <thread>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Blocks the calling thread. The asynchronous paths call it on detached threads; safeAudioTeardown
// waits on its caller's thread.
void sleepMs (int milliseconds)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}

// How far the reading thread works ahead of playback: at 44.1 kHz about 743 ms, which covers a
// slow disk for that long.
constexpr int readAheadSamples = 32768;
constexpr int maxPreviewChannels = 2;
} // namespace

// The graph -------------------------------------------------------------------------------------------------------

SampleBrowserPage::PreviewGraph::PreviewGraph()
{
    // The transport's read-ahead is filled by this thread, so it has to run before completeNewFile
    // hands it over.
    previewThread.startThread();
}

SampleBrowserPage::PreviewGraph::~PreviewGraph()
{
    // Taken apart from the output inwards: the mixers let go of their inputs, the transport lets
    // go of the reader source, and only then is that source freed. The thread stops last because
    // the transport's read-ahead uses it until setSource (nullptr).
    masterMixer.removeAllInputs();
    previewMixer.removeAllInputs();
    transport.setSource (nullptr);
    readerSource.reset();
    previewThread.signalThreadShouldExit();
    previewThread.notify();
    // -1 waits without a time limit; the exit signal and the wake-up before it keep the wait
    // short.
    previewThread.stopThread (-1);
}

void SampleBrowserPage::PreviewGraph::addPreviewInput (juce::AudioSource* input)
{
    std::lock_guard guard (inputsMutex);
    // With false the mixer does not own the input: the transport and buffer source belong to the
    // graph, and one-shot voices to activeOneShots_. The lock orders this against a drain on
    // another thread.
    previewMixer.addInputSource (input, false);
}

void SampleBrowserPage::PreviewGraph::removePreviewInput (juce::AudioSource* input)
{
    std::lock_guard guard (inputsMutex);
    previewMixer.removeInputSource (input);
}

void SampleBrowserPage::PreviewGraph::removeAllPreviewInputs()
{
    std::lock_guard guard (inputsMutex);
    previewMixer.removeAllInputs();
}

void SampleBrowserPage::PreviewGraph::OutputMixer::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Written by whoever renders and read by stopTransport on another thread, so the time is
    // atomic.
    lastPullMs.store (juce::Time::getMillisecondCounter());
    MixerAudioSource::getNextAudioBlock (info);
}

bool SampleBrowserPage::PreviewGraph::OutputMixer::wasPulledRecently() const noexcept
{
    // Longer than the block of any device or host (8192 samples at 44.1 kHz are 186 ms).
    constexpr juce::uint32 pulledWithinMs = 250;
    const auto last = lastPullMs.load();
    // Zero means that no block was pulled yet. The unsigned difference stays right when the
    // millisecond counter wraps: with last at 4294967290 and now at 100 it is 106, which is still
    // recent.
    return last != 0 && juce::Time::getMillisecondCounter() - last < pulledWithinMs;
}

// JUCE's transport.stop() waits for a block to be rendered, so it is used only while blocks are
// being pulled. Otherwise removing the source ends playback without that wait.
void SampleBrowserPage::PreviewGraph::stopTransport()
{
    if (! transport.isPlaying())
        return;
    if (masterMixer.wasPulledRecently())
    {
        transport.stop();
        return;
    }
    // The reader source is only detached here, under the lock that drain also takes; freeing it is
    // left to a later step.
    std::lock_guard guard (readerMutex);
    transport.setSource (nullptr);
}

// Lets running blocks finish, then removes the inputs, detaches the reader source and finally
// frees it, with a pause between the steps. It blocks for the sum of the three times: 15, 5 and 10
// make 30 ms. The mutex is not held during the pauses, so other users of the reader need not wait
// for them.
void SampleBrowserPage::PreviewGraph::drain (int settleMs, int afterStopMs, int beforeReaderMs)
{
    sleepMs (settleMs);
    removeAllPreviewInputs();
    sleepMs (afterStopMs);
    {
        // Stops the transport too, should it still play, without JUCE's wait for a block nobody renders.
        std::lock_guard guard (readerMutex);
        transport.setSource (nullptr);
    }
    sleepMs (beforeReaderMs);
    // Freed only after the transport has let go of it above; the other way round the transport
    // would keep a dangling pointer.
    std::lock_guard guard (readerMutex);
    readerSource.reset();
}

// Null when there is no registry or no such service. Callers take a result that is not null as the
// sign that the plug-in route can be used.
PluginPreviewService* SampleBrowserPage::pluginPreview() const
{
    auto* registry = services_.registry;
    return registry != nullptr ? registry->getAs<PluginPreviewService> ("preview_audio") : nullptr;
}

void SampleBrowserPage::attachPreviewInputs()
{
    auto& graph = *graph_;
    // A source that the player already has is left in place; it is set only when there is none and
    // the engine is connected.
    if (audioEngine_.player_.getCurrentSource() == nullptr && audioEngine_.isConnected())
        audioEngine_.player_.setSource (&graph.masterMixer);
    // A JUCE mixer ignores an input it already holds, so this can run again on a chain that is
    // partly or fully attached, as happens after a teardown.
    graph.addPreviewInput (&graph.transport);
    graph.addPreviewInput (&graph.bufferSource);
    graph.masterMixer.addInputSource (&graph.previewMixer, false);
    // The sequencer goes straight into the master mixer, so removeAllPreviewInputs does not cut it
    // off.
    if (sequencerEngine_ != nullptr)
        graph.masterMixer.addInputSource (sequencerEngine_.get(), false);
}

void SampleBrowserPage::attachToPluginMixer()
{
    if (auto* preview = pluginPreview())
    {
        preview->getMixer().addInputSource (&graph_->masterMixer, false);
        // Set only when the service was found, so the flag means that the plug-in's mixer really
        // holds the master mixer.
        pluginRouted_ = true;
    }
}

void SampleBrowserPage::detachFromPluginMixer()
{
    if (! pluginRouted_)
        return;
    if (auto* preview = pluginPreview())
        preview->getMixer().removeInputSource (&graph_->masterMixer);
    // Cleared even if the service has gone in the meantime, since nothing is left to detach from.
    pluginRouted_ = false;
}

// Returns at once while either outlet is in place. Otherwise the audio device is tried first, and
// the plug-in's mixer only if the device cannot be connected.
bool SampleBrowserPage::ensureAudioReady()
{
    if (pluginRouted_ || audioEngine_.isConnected())
        return true;

    log ("[SampleBrowserPage] ensureAudioReady() - restoring audio chain");
    if (audioEngine_.connect())
    {
        audioEngine_.player_.setSource (&graph_->masterMixer);
        attachPreviewInputs();
        startTimerHz (timerHz);
        log ("[SampleBrowserPage] ensureAudioReady() SUCCESS - Audio chain restored");
        return true;
    }

    if (pluginPreview() != nullptr)
    {
        attachPreviewInputs();
        attachToPluginMixer();
        log ("[SampleBrowserPage] Plugin mode: preview audio routed through processBlock");
        startTimerHz (timerHz);
        log ("[SampleBrowserPage] ensureAudioReady() SUCCESS (plugin mode)");
        return true;
    }

    log ("[SampleBrowserPage] ensureAudioReady() FAILED - AudioEngine could not connect");
    return false;
}

// The device's rate goes before the host's; 0.0 means that neither is known.
double SampleBrowserPage::getOutputSampleRate() const
{
    if (const auto deviceRate = audioEngine_.getDeviceSampleRate(); deviceRate > 0.0)
        return deviceRate;
    if (auto* preview = pluginPreview(); preview != nullptr && preview->getHostSampleRate() > 0.0)
        return preview->getHostSampleRate();
    return 0.0;
}

// Returns the file to play and sets index to the position of the file asked for, or -1 when it is
// not listed. For a sample at 12 that has an edit, the edit's path comes back while index stays
// 12, so the sample's own tile shows the playback. Files that are not listed are not looked up
// among the edits.
juce::File SampleBrowserPage::resolveEditedFile (const juce::File& file, int& index, const char* logPrefix) const
{
    index = allFiles_.indexOf (file);
    const auto edited = index >= 0 ? editedSamples_.find (file) : juce::File();
    if (edited == juce::File())
        return file;
    log (juce::String (logPrefix) + edited.getFullPathName());
    return edited;
}

// Disk playback with transitions ---------------------------------------------------------------------------------

void SampleBrowserPage::playFile (const juce::File& file)
{
    log ("[TRACE] ===== PLAYFILE() CALLED: " + file.getFullPathName() + " =====");
    // One transition at a time. After quick requests for A, B and C, the teardown for A goes on, B
    // is stored and then replaced by C, and completeNewFile switches to C once A is set up.
    if (graph_->transitionInProgress.load())
    {
        queuedFile_ = file;
        log ("[TRACE] QUEUED: " + file.getFullPathName() + " (transition in progress)");
        return;
    }

    queuedFile_ = juce::File();
    if (! file.existsAsFile())
    {
        log ("[TRACE] ERROR: File does not exist: " + file.getFullPathName());
        return;
    }

    // The result is not needed here, because the completion connects again after the teardown.
    ensureAudioReady();
    int index = -1;
    const auto toPlay = resolveEditedFile (file, index, "[PLAY] [Play] Using edited version for playback: ");
    graph_->bufferSource.setPlaying (false);

    // Kept now because the completions reset both fields. They use these values to leave a marker
    // where the previous sample stopped.
    const auto previousIndex = playingIndex_;
    const auto previousProgress = juce::jlimit (0.0f, 1.0f, playProgress_);
    const juce::WeakReference<SampleBrowserPage> weakThis (this);
    // The file already playing from disk was asked for again, which means stop. The comparison
    // uses the resolved path, as completeNewFile stores that one in currentFile_.
    if (graph_->transport.isPlaying() && toPlay == currentFile_)
    {
        teardownAudioChainAsync ([weakThis, previousIndex, previousProgress]
                                 {
                                     if (weakThis != nullptr)
                                         weakThis->completeToggleStop (previousIndex, previousProgress);
                                 });
        return;
    }

    teardownAudioChainAsync ([weakThis, toPlay, index, previousIndex, previousProgress]
                             {
                                 if (weakThis != nullptr)
                                     weakThis->completeNewFile (toPlay, index, previousIndex, previousProgress);
                             });
}

// Silences and disconnects at once on the calling thread, leaves the waiting to a detached thread
// and then runs the completion on the message thread. If the page is gone by then, the completion
// is dropped.
void SampleBrowserPage::teardownAudioChainAsync (std::function<void()> completion)
{
    stopTimer();
    // The completion has to clear this flag again, or playFile would go on queueing files without
    // playing them.
    graph_->transitionInProgress.store (true);
    graph_->stopTransport();

    // Read before disconnect() changes the answer; it selects between the two ways of draining
    // below.
    const auto wasConnected = audioEngine_.isConnected();
    audioEngine_.player_.setSource (nullptr);
    audioEngine_.disconnect();

    if (pluginRouted_)
    {
        detachFromPluginMixer();
        log ("[ASYNC] Plugin preview detached (async teardown)");
    }

    const juce::WeakReference<SampleBrowserPage> weakThis (this);
    if (wasConnected)
    {
        // The job owns a share of the graph, so draining can finish without the page. The weak
        // reference is only passed along on this thread and tested on the message thread.
        runDetached (services_.registry, [graph = graph_, weakThis, completion = std::move (completion)]() mutable
                     {
                         log ("[ASYNC-BG] Background teardown started");
                         graph->drain (15, 5, 10);
                         log ("[ASYNC-BG] Background teardown complete, returning to UI thread");
                         juce::MessageManager::callAsync ([weakThis, completion = std::move (completion)]
                                                          {
                                                              if (weakThis == nullptr)
                                                              {
                                                                  log ("[ASYNC] Completion SKIPPED - page destroyed during teardown");
                                                                  return;
                                                              }
                                                              log ("[ASYNC] Calling completion callback on UI thread");
                                                              completion();
                                                          });
                     });
        return;
    }

    // The plug-in (or no outlet at all): a short pause on a thread, then the mutations in a posted call.
    runDetached (services_.registry, [weakThis, completion = std::move (completion)]() mutable
                 {
                     sleepMs (5);
                     juce::MessageManager::callAsync ([weakThis, completion = std::move (completion)]
                                                      {
                                                          if (weakThis == nullptr)
                                                          {
                                                              log ("[ASYNC] VST3 teardown: page destroyed mid-drain, skipping mutations");
                                                              return;
                                                          }
                                                          // This branch reaches the graph through the page,
                                                          // after the test above, and so changes it on the
                                                          // message thread only.
                                                          auto& graph = *weakThis->graph_;
                                                          graph.removeAllPreviewInputs();
                                                          std::lock_guard guard (graph.readerMutex);
                                                          graph.transport.setSource (nullptr);
                                                          graph.readerSource.reset();
                                                          completion();
                                                      });
                 });
}

// Builds the chain up again although nothing is to play, so that memory playback and one-shots
// find an outlet.
void SampleBrowserPage::completeToggleStop (int previousIndex, float previousProgress)
{
    attachPreviewInputs();
    if (pluginPreview() != nullptr)
    {
        attachToPluginMixer();
        log ("[ASYNC] Toggle Stop: Re-attached masterMixer_ to PluginPreviewService (VST3)");
    }
    if (audioEngine_.connect())
        audioEngine_.player_.setSource (&graph_->masterMixer);

    // Cleared before the queued file is played below; otherwise playFile would only queue it
    // again.
    graph_->transitionInProgress.store (false);
    currentFile_ = juce::File();
    isPreviewPlaying_ = false;
    playingIndex_ = -1;
    playDurationSec_ = 0.0;
    playProgress_ = 0.0f;
    startPlaybackMarker (previousIndex, previousProgress);
    startTimerHz (timerHz);

    if (queuedFile_.existsAsFile())
    {
        // Emptied in the same step as it is read, so one request is played once.
        const auto queued = std::exchange (queuedFile_, juce::File());
        log ("[ASYNC] Playing queued file: " + queued.getFullPathName());
        playFile (queued);
        return;
    }
    log ("[TRACE] ===== TOGGLE STOP COMPLETED =====");
}

void SampleBrowserPage::completeNewFile (const juce::File& file, int index, int previousIndex, float previousProgress)
{
    // Without a previously playing tile there is nothing to mark.
    if (previousIndex >= 0)
        startPlaybackMarker (previousIndex, previousProgress);
    isPreviewPlaying_ = false;
    playingIndex_ = -1;
    playDurationSec_ = 0.0;
    playProgress_ = 0.0f;
    currentFile_ = juce::File();
    audioEngine_.connect();

    auto& graph = *graph_;
    log ("[ASYNC] Creating audio reader for file: " + file.getFullPathName());
    const auto started = juce::Time::getMillisecondCounterHiRes();
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager_.createReaderFor (file));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    // Shared by the failure and the success path, so in both the outlet returns and the transition
    // ends.
    auto reattach = [this]
    {
        attachPreviewInputs();
        if (pluginPreview() != nullptr)
            attachToPluginMixer();
        if (audioEngine_.connect())
            audioEngine_.player_.setSource (&graph_->masterMixer);
        graph_->transitionInProgress.store (false);
        startTimerHz (timerHz);
    };

    // An unreadable file still gets the chain rebuilt, and a file queued in the meantime gets its
    // turn.
    if (reader == nullptr)
    {
        log ("[ASYNC] ERROR: Failed to create audio reader after " + juce::String (elapsed, 1) + "ms for: " + file.getFullPathName());
        reattach();
        if (queuedFile_.existsAsFile())
        {
            const auto queued = std::exchange (queuedFile_, juce::File());
            log ("[ASYNC] Trying queued file after failure: " + queued.getFullPathName());
            playFile (queued);
        }
        return;
    }

    log ("[ASYNC] Audio reader created in " + juce::String (elapsed, 1) + "ms");
    // Both values are read now because the reader is handed over to the reader source below.
    const auto sourceRate = reader->sampleRate;
    const auto length = reader->lengthInSamples;
    log ("[ASYNC] File info: " + juce::String (sourceRate) + "Hz, " + juce::String (static_cast<int> (reader->numChannels))
         + " channels, " + juce::String (length) + " samples");

    // The transport converts from the reader's rate to the rate the mixer prepares it at, so every preview
    // sound keeps its own pitch whatever else plays.
    {
        std::lock_guard guard (graph.readerMutex);
        // The old source is detached first, since the assignment on the next line frees it. The
        // new reader source owns the reader, as its second argument says.
        graph.transport.setSource (nullptr);
        graph.readerSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
        graph.transport.setSource (graph.readerSource.get(), readAheadSamples, &graph.previewThread, sourceRate, maxPreviewChannels);
    }
    graph.transport.setPosition (0.0);
    // 88200 samples at 44100 Hz give 2.0 s; a rate of zero gives 0.
    playDurationSec_ = sourceRate > 0.0 ? static_cast<double> (length) / sourceRate : 0.0;
    currentFile_ = file;
    ramPlayback_ = false;

    if (index >= 0)
    {
        playingIndex_ = index;
        playProgress_ = 0.0f;
        isPreviewPlaying_ = true;
        // The sample starting now shows its own progress, so a marker left on the same tile is
        // taken away.
        if (markerIndex_ == index)
        {
            markerActive_ = false;
            markerAlpha_ = 0.0f;
            markerIndex_ = -1;
            markerPosition_ = 1.0f;
        }
    }
    else
    {
        // The file is not in the list, as can happen with a variation. It plays, but no tile is
        // shown as playing.
        isPreviewPlaying_ = false;
        playingIndex_ = -1;
    }
    refreshTilePlayStates();

    reattach();
    if (pluginRouted_)
        log ("[ASYNC] New file: Re-attached masterMixer_ to PluginPreviewService (VST3)");
    // Started last, when the reader source is in place and the outlet is attached again, so the
    // beginning is not started into a chain still being built.
    graph.transport.start();

    // A queued request for this same file is dropped: passed to playFile, it would count as a
    // toggle and stop the sound just started.
    if (queuedFile_.existsAsFile() && queuedFile_ != file)
    {
        const auto queued = std::exchange (queuedFile_, juce::File());
        log ("[ASYNC] Switching to queued file: " + queued.getFullPathName());
        playFile (queued);
        return;
    }
    queuedFile_ = juce::File();
    log ("[TRACE] ===== PLAYBACK STARTED: " + file.getFullPathName() + " =====");
}

// Memory playback -------------------------------------------------------------------------------------------------

void SampleBrowserPage::playFileFromCache (const juce::File& file)
{
    log ("[SampleBrowserPage] playFileFromCache: " + file.getFullPathName());
    if (! ensureAudioReady())
    {
        log ("[SampleBrowserPage] ERROR: Could not restore audio chain!");
        return;
    }

    int index = -1;
    const auto toPlay = resolveEditedFile (file, index, "[SampleBrowserPage] Using EDITED version for cached playback: ");
    if (previewCache_ != nullptr)
    {
        // Looked up by the resolved path, so an edited sample does not play from the copy of its
        // unedited file.
        if (auto copy = previewCache_->getCachedBuffer (toPlay))
        {
            log ("[SampleBrowserPage] CACHE HIT - instant playback for: " + toPlay.getFullPathName());
            // Memory playback does not wait for the transition. The queued file is dropped so that
            // it does not cut in on this sound later.
            if (graph_->transitionInProgress.load())
            {
                log ("[SampleBrowserPage] Interrupting transition for instant cache playback");
                queuedFile_ = juce::File();
            }

            auto& graph = *graph_;
            // The buffer source is silent while its content is exchanged and rewound, so no block
            // plays the new buffer from the old position. The transport is stopped as well, or two
            // previews would sound together.
            graph.bufferSource.setPlaying (false);
            graph.stopTransport();
            graph.bufferSource.setBuffer (copy->buffer, copy->sampleRate);
            graph.bufferSource.setPosition (0);
            graph.bufferSource.setPlaying (true);
            ramPlayback_ = true;

            // The tile that was playing keeps a marker at its last progress, unless the same
            // sample is simply starting over.
            if (playingIndex_ >= 0 && playingIndex_ != index)
                startPlaybackMarker (playingIndex_, juce::jlimit (0.0f, 1.0f, playProgress_));
            if (index >= 0)
            {
                playingIndex_ = index;
                playProgress_ = 0.0f;
                playDurationSec_ = copy->sampleRate > 0.0 ? copy->buffer.getNumSamples() / copy->sampleRate : 0.0;
                isPreviewPlaying_ = true;
                currentFile_ = file;
                refreshTilePlayStates();
            }
            return;
        }
        log ("[SampleBrowserPage] Cache miss - falling back to disk load");
    }

    // From here the sound comes from disk, with playFile's queue and teardown rules.
    ramPlayback_ = false;
    playFile (file);
}

void SampleBrowserPage::pruneFinishedOneShots()
{
    for (auto it = activeOneShots_.begin(); it != activeOneShots_.end();)
    {
        if ((*it)->isFinished())
        {
            // The mixer holds a plain pointer, so the voice leaves it before erase destroys the
            // voice. Then erase gives the next position, which is why the loop advances only in
            // the other branch.
            graph_->removePreviewInput (it->get());
            it = activeOneShots_.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

// Takes ownership of the voice. Moving the unique_ptr into the list does not move the voice
// itself, so the pointer given to the mixer stays valid.
void SampleBrowserPage::addOneShot (std::unique_ptr<OneShot> voice)
{
    // The mixer prepares the voice at the output rate as it adds it, so the voice starts at its beginning.
    graph_->addPreviewInput (voice.get());
    activeOneShots_.push_back (std::move (voice));
}

// Adds a voice without stopping those already sounding, so quick triggers overlap. It plays the
// file it is given and does not look for an edited version.
void SampleBrowserPage::triggerOneShot (const juce::File& file, float volume, float pan)
{
    if (! file.existsAsFile())
        return;
    log ("[SampleBrowserPage] triggerOneShot: " + file.getFullPathName() + " volume=" + juce::String (volume, 2) + " pan="
         + juce::String (pan, 2));
    // Done on each trigger, so finished voices do not pile up in the list and the mixer.
    pruneFinishedOneShots();
    if (! ensureAudioReady())
    {
        log ("[SampleBrowserPage] triggerOneShot: Could not restore audio chain!");
        return;
    }

    if (previewCache_ != nullptr)
    {
        auto shared = previewCache_->getSharedBuffer (file);
        if (shared.buffer != nullptr)
        {
            // The voice shares the cached buffer instead of copying it.
            addOneShot (std::make_unique<OneShot> (shared.buffer, shared.sampleRate, volume, pan));
            return;
        }
        // A miss asks the cache to load the file, so a later trigger may find it there. This
        // trigger still reads the file itself below.
        previewCache_->queuePreload ({ file }, true);
    }

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager_.createReaderFor (file));
    // The rate is tested here because the length limit below is worked out from it.
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 1 || reader->sampleRate <= 0.0)
        return;
    // A sample the cache passes over as too long plays its first part only: the read happens right here.
    const auto boundSamples = (juce::int64) (reader->sampleRate * DecodedSampleSource::maxSampleLengthMs / 1000.0);
    // Each 1000 ms of the limit are 44100 samples for a file at 44.1 kHz; a longer file is cut at
    // the limit and the log says so.
    if (reader->lengthInSamples > boundSamples)
        log ("[SampleBrowserPage] triggerOneShot: playing the first " + juce::String (DecodedSampleSource::maxSampleLengthMs / 1000)
             + " s of " + file.getFileName());
    auto buffer = std::make_unique<juce::AudioBuffer<float>>();
    // A failed or empty read adds no voice.
    if (! readSection (*reader, 0, boundSamples, *buffer, DecodeBudget::oneShot(), file) || buffer->getNumSamples() < 1)
        return;
    addOneShot (std::make_unique<OneShot> (std::move (buffer), reader->sampleRate, volume, pan));
}

// Leaving the page and teardown ----------------------------------------------------------------------------------

void SampleBrowserPage::clearPreviewState()
{
    // Only forgets what was playing and silences nothing, so callers stop the graph before they
    // call it.
    currentFile_ = juce::File();
    playingIndex_ = -1;
    playDurationSec_ = 0.0;
    playProgress_ = 0.0f;
    isPreviewPlaying_ = false;
    padPlayStates_.clear();
}

// Cuts the sound and the outlets at once and returns without waiting; the pauses and the freeing
// of the reader run on a detached thread. safeAudioTeardown does the same work while its caller
// waits.
void SampleBrowserPage::stopBackgroundWork()
{
    log ("[Browser] stopBackgroundWork called - ASYNC stopping EQ and audio preview");
    stopAnalysis();

    stopTimer();
    // Stays set until the background job has drained the graph, so playFile starts nothing while
    // inputs are being removed.
    graph_->transitionInProgress.store (true);
    graph_->bufferSource.setPlaying (false);
    graph_->stopTransport();
    audioEngine_.player_.setSource (nullptr);
    audioEngine_.disconnect();
    if (pluginRouted_)
    {
        detachFromPluginMixer();
        log ("[AUDIO] Plugin preview detached (teardown)");
    }
    clearPreviewState();
    queuedFile_ = juce::File();

    // The job captures the graph and nothing of the page, so it can finish after the page is
    // destroyed.
    runDetached (services_.registry, [graph = graph_]
                 {
                     log ("[Browser-BG] Background cleanup started");
                     graph->drain (35, 10, 25);
                     // Last step, once the reader is freed; from then on playFile may start a
                     // transition again.
                     graph->transitionInProgress.store (false);
                     log ("[Browser-BG] Background cleanup complete");
                 });
    log ("[Browser] stopBackgroundWork returning immediately (cleanup async)");
}

// Returns only when playback is fully taken apart, so what it used can be destroyed afterwards.
// The three pauses in drain hold the caller for at least 70 ms.
void SampleBrowserPage::safeAudioTeardown()
{
    log ("[SampleBrowserPage] safeAudioTeardown START");
    // Not cleared again in this method, so a later playFile call would only queue its file.
    graph_->transitionInProgress.store (true);
    stopTimer();
    graph_->stopTransport();
    audioEngine_.player_.setSource (nullptr);
    audioEngine_.disconnect();
    detachFromPluginMixer();
    graph_->drain (35, 10, 25);
    // drain empties the preview mixer only; the preview mixer itself and the sequencer are removed
    // from the master mixer here.
    graph_->masterMixer.removeAllInputs();
    // The voices are destroyed only now, after drain has taken them out of the mixer that held
    // plain pointers to them.
    activeOneShots_.clear();
    clearPreviewState();
    log ("[SampleBrowserPage] safeAudioTeardown COMPLETE");
}

} // namespace tx5
