/*
 * Connects the root component to bus topics, page callbacks and file choosers, and brings back the
 * saved folder and page. A topic's payload is turned into plain values or a detached copy on the
 * publisher's thread, and the call built from it then runs on the message thread. Deferred work in
 * here carries the shared alive_ flag and does nothing once that flag reads false. Restoring
 * relies on posted calls running in the order they were queued: the saved page is shown first, and
 * a state the host restored earlier is handled after it.
 */
#include "core/root/RootComponent.h"

#include "core/EventBus.h"
#include "core/PluginUiState.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

/** A copy that shares nothing with the publisher's payload. */
juce::var detachedCopy (const juce::var& payload)
{
    // Copying a juce::var that holds an object or array copies only a reference, so the publisher
    // could still change what the posted call reads later. clone() copies the contents as well.
    return payload.clone();
}

// juce::File expects an absolute path, so a relative or empty string becomes an empty File
// instead. Callers then reject it with checks such as isDirectory(), which are false for an empty
// File.
juce::File absoluteFileOrNone (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace

// Queues body for the message thread and returns at once, even when called on that thread. Callers
// use this to let messages that are already queued go first.
void RootComponent::post (std::function<void()> body)
{
    juce::MessageManager::callAsync ([alive = alive_, body = std::move (body)]
                                     {
                                         // The lambda owns its own reference to the flag, so the
                                         // flag can be read even if the component is gone by now.
                                         // The body usually captures a raw this and must not run
                                         // in that case.
                                         if (alive->load())
                                             body();
                                     });
}

// Works in two stages: makeCall reads the payload while it is being published, and the function it
// returns does the work later on the message thread. Ids are kept by topic, so subscribing to the
// same topic again replaces the stored id of the earlier subscription.
void RootComponent::subscribePosted (const std::string& topic, std::function<std::function<void()> (const juce::var&)> makeCall)
{
    // Runs on the publisher's thread: only the shared flag is read there, never this component.
    subscriptionIds_[topic] = bus_->subscribe (topic,
                                               [alive = alive_, makeCall = std::move (makeCall)] (const juce::var& payload)
                                               {
                                                   // Once the flag is false, the payload is not even
                                                   // converted and nothing is queued.
                                                   if (! alive->load())
                                                       return;
                                                   auto call = makeCall (payload);
                                                   juce::MessageManager::callAsync ([alive, call = std::move (call)]
                                                                                    {
                                                                                        // Checked a second time because the component may go
                                                                                        // away between the publish and the moment this
                                                                                        // message is handled.
                                                                                        if (alive->load())
                                                                                            call();
                                                                                    });
                                               });
}

// Returns 0 for a topic that has no stored id. It uses find() because operator[] would add an
// entry, which a const method cannot do.
std::uint64_t RootComponent::getSubscriptionId (const std::string& topic) const
{
    const auto it = subscriptionIds_.find (topic);
    return it != subscriptionIds_.end() ? it->second : 0;
}

// The outer lambdas capture this only to pass it on to the call they return. They must not touch
// any member themselves, since they run on the publisher's thread.
void RootComponent::subscribeSeparationTopics()
{
    subscribePosted ("fullSong.separation.progress", [this] (const juce::var& payload) -> std::function<void()>
                     {
                         const int percent = payload;
                         return [this, percent] { handleSeparationProgress (percent); };
                     });
    subscribePosted ("fullSong.separation.message", [this] (const juce::var& payload) -> std::function<void()>
                     {
                         const auto message = payload.toString();
                         return [this, message] { handleSeparationMessage (message); };
                     });
    subscribePosted ("smode.separation.progress", [this] (const juce::var& payload) -> std::function<void()>
                     {
                         const int percent = payload;
                         return [this, percent] { processing_.setProgress (percent); };
                     });
    subscribePosted ("smode.separation.message", [this] (const juce::var& payload) -> std::function<void()>
                     {
                         const auto message = payload.toString();
                         return [this, message]
                         {
                             processing_.statusText = message;
                             processing_.repaint();
                         };
                     });
    subscribePosted ("fullSong.separation.complete", [this] (const juce::var& payload) -> std::function<void()>
                     {
                         const auto drumStem = payload.toString();
                         return [this, drumStem] { handleSeparationComplete (drumStem); };
                     });
    subscribePosted ("fullSong.separation.batch.complete", [this] (const juce::var& payload) -> std::function<void()>
                     {
                         juce::Array<juce::File> drumStems;
                         const auto* paths = payload.getArray();
                         // getArray() returns null when the payload is not an array. The call
                         // returned here captures nothing and only logs, so the batch handler is
                         // not reached.
                         if (paths == nullptr)
                             return [] { log ("[BatchSeparation] Batch separation complete: 0 drum stems - not a list, ignored"); };
                         // A path that is not absolute still adds an empty File, so the list keeps
                         // the length and order of the payload. Three paths with a bad second one
                         // give three entries, the second of them empty.
                         for (const auto& path : *paths)
                             drumStems.add (absoluteFileOrNone (path.toString()));
                         return [this, drumStems] { handleBatchSeparationComplete (drumStems); };
                     });
    subscribePosted ("fullSong.separation.error", [this] (const juce::var& payload) -> std::function<void()>
                     {
                         const auto error = payload.toString();
                         return [this, error] { handleSeparationError (error); };
                     });
}

void RootComponent::subscribeUpdateAvailable()
{
    // The payload is ignored, as the topic serves only as a signal.
    subscribe ("update.available", [this] (const juce::var&) { handleUpdateAvailable(); });
}

void RootComponent::subscribeProcessingTopics()
{
    subscribePosted ("wave_editor.open", [this] (const juce::var& payload) -> std::function<void()>
                     {
                         // The caller runs whatever comes back, so a payload that is not an object
                         // gets a call that does nothing rather than an empty std::function, which
                         // would throw when called.
                         if (! payload.isObject())
                             return [] {};
                         const auto file = absoluteFileOrNone (payload["file"].toString());
                         // Without an index the file is opened with -1, the same value the
                         // browser's own "open in editor" callback passes.
                         const int index = payload.hasProperty ("index") ? (int) payload["index"] : -1;
                         return [this, file, index] { handleWaveEditorOpen (file, index); };
                     });
    subscribePosted ("processing.viz", [this] (const juce::var& payload) -> std::function<void()>
                     {
                         // The handler reads several properties after the publisher has moved on,
                         // so the whole payload is detached here instead of being picked apart.
                         return [this, copy = detachedCopy (payload)] { handleProcessingViz (copy); };
                     });
    subscribePosted ("processing.progress", [this] (const juce::var& payload) -> std::function<void()>
                     {
                         return [this, copy = detachedCopy (payload)] { handleProcessingProgress (copy); };
                     });
    subscribePosted ("processing.result", [this] (const juce::var& payload) -> std::function<void()>
                     {
                         return [this, copy = detachedCopy (payload)] { handleProcessingResult (copy); };
                     });
    // "busy" and "no_input" are published inside enqueue, before the processing page is shown: posted,
    // the failure box comes after the page switch.
    subscribePosted ("processing.error", [this] (const juce::var& payload) -> std::function<void()>
                     {
                         return [this, copy = detachedCopy (payload)] { handleProcessingError (copy); };
                     });
}

// The processing topics are subscribed before the saved state is applied. The saved state is
// applied even without a bus, while the handling of host restores needs one.
void RootComponent::attachEventBus()
{
    log ("[RootComponent] attachEventBus");
    if (bus_ != nullptr)
        subscribeProcessingTopics();

    if (auto* state = pluginUiState())
        applySavedUiState (*state);

    if (bus_ != nullptr)
    {
        subscribe ("state.restored", [this] (const juce::var&) { handleStateRestored(); });

        // A state the host restored before this root component existed: its "state.restored" reached no one.
        // Posted, so the pages' late drains and the saved page come first; a "state.restored" still on its
        // way may handle it before.
        post ([this]
              {
                  // The state is looked up again when the message runs, so this sees its flags as
                  // they are then, not as they were while attaching.
                  if (auto* state = pluginUiState(); state != nullptr && (state->restored || state->pendingSMode))
                      handleStateRestored();
              });
    }
}

// Loads the saved folder at once but shows the saved page through a post. Both paths end by
// setting uiStateReady_ from a posted call, so the flag is still unset by this method when it
// returns.
void RootComponent::applySavedUiState (PluginUiState& state)
{
    if (! state.saved)
    {
        // With nothing saved there is no page to switch to, but the flag must still be set.
        post ([this] { uiStateReady_ = true; });
        return;
    }

    log ("[RootComponent] Restoring UI state: page=" + juce::String (state.currentPage) + " folder=" + state.loadedFolder);
    previousPage_ = state.previousPage;
    // Only the folder that belongs to the saved mode is loaded: with libraryMode true that is
    // libraryFolder, and loadedFolder is left alone.
    loadRestoredFolder (state.libraryMode, state.libraryMode ? state.libraryFolder : state.loadedFolder);

    post ([this, page = state.currentPage]
          {
              // The switch comes before the flag, so code that runs during the switch does not yet
              // see the state as ready.
              switchTo (page);
              uiStateReady_ = true;
          });
}

// Both remembered paths are cleared first, so after the call at most one of them is set, and only
// if its folder could not be found.
void RootComponent::loadRestoredFolder (bool libraryMode, const juce::String& path)
{
    unloadedFolder_.clear();
    unloadedLibraryFolder_.clear();
    // The mode is entered before the folder is checked, so the browser ends up in library mode
    // even when the library folder is missing.
    if (libraryMode)
        browser_.enterLibraryMode();
    const auto folder = absoluteFileOrNone (path);
    // An empty path also lands here, because an empty File is not a directory. It stores an empty
    // string, which leaves nothing remembered, and logs nothing.
    if (! folder.isDirectory())
    {
        // A drive that is not mounted: the folder stays in the session until another one loads.
        (libraryMode ? unloadedLibraryFolder_ : unloadedFolder_) = path;
        if (path.isNotEmpty())
            log ("[RootComponent] Restored folder not found, kept for the next save: " + path);
    }
    else if (libraryMode)
    {
        browser_.loadLibraryFolder (folder);
    }
    else
    {
        browser_.loadFolder (folder, true);
    }
}

void RootComponent::installWorkflowCallbacks()
{
    initial_.onFileSelected = [this] (const juce::File& file) { startWorkflowForFile (file); };
    initial_.onFilesSelected = [this] (const juce::Array<juce::File>& files) { startBatchForFiles (files); };
    initial_.onOpenFolder = [this] { openSamplesFolder(); };
    browser_.onOpenInWavePreview = [this] (const juce::File& file)
    {
        openInPreview (file);
        switchTo (previewPage);
    };
    installPreviewCallbacks();
}

void RootComponent::openSamplesFolder()
{
    // launchAsync returns before the user has answered, so the chooser has to live on in a member;
    // a local one would be destroyed while its dialog is open.
    folderChooser_ = std::make_unique<juce::FileChooser> ("Choose a samples folder", juce::File(), juce::String(), true);
    folderChooser_->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                 [this, alive = alive_] (const juce::FileChooser& chooser)
                                 {
                                     // The answer can come long after the launch, so the flag is
                                     // checked before this is used.
                                     if (alive->load())
                                         samplesFolderChosen (chooser.getResult());
                                 });
}

void RootComponent::samplesFolderChosen (const juce::File& folder)
{
    // Cancelling gives an empty File, which ends the flow here with no folder loaded and no second
    // dialog.
    if (! folder.isDirectory())
        return;

    log ("[RootComponent] Samples folder chosen: " + folder.getFullPathName());
    browser_.loadFolder (folder, false);
    // This runs inside the callback of folderChooser_, so the second dialog gets its own member.
    // Assigning to folderChooser_ here would destroy the chooser whose callback is still running.
    fileChooser_ = std::make_unique<juce::FileChooser> ("Choose audio file", folder, "*.wav;*.aif;*.aiff;*.mp3;*.flac;*.ogg", true);
    fileChooser_->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                               [this, alive = alive_] (const juce::FileChooser& chooser)
                               {
                                   if (alive->load())
                                       previewFileChosen (chooser.getResult());
                               });
}

void RootComponent::previewFileChosen (const juce::File& file)
{
    // Cancelling the file dialog leaves the folder loaded in the browser and the current page
    // unchanged.
    if (! file.existsAsFile())
        return;

    openInPreview (file);
    switchTo (previewPage);
}

void RootComponent::handleWaveEditorOpen (const juce::File& file, int index)
{
    juceEditor_.openFileWithIndex (file, index);
    switchTo (juceEditorPage);
    juceEditor_.repaint();
    // Posted as well, so the editor is repainted once more after the messages that were already
    // queued when the page was switched.
    post ([this] { juceEditor_.repaint(); });
}

void RootComponent::installEditorCallbacks()
{
    browser_.onOpenInEditor = [this] (const juce::File& file)
    {
        log ("[MainWindow] Opening file in Wave Editor: " + file.getFileName());
        // With its path, so the edit comes back to the sample, though the browser does not list it.
        editorView_.openFileWithIndex (file, -1);
        switchTo (editorPage);
    };
    juceEditor_.onEditsApplied = [this] (const juce::AudioBuffer<float>& edited, const juce::String& path, int index)
    { editsApplied (edited, path, index, browserPage); };
    // previousPage_ is read when the edits are applied, not when the callback is installed, so
    // this returns to the page that is previous at that moment. The other editor always goes to
    // the browser.
    editorView_.onEditsApplied = [this] (const juce::AudioBuffer<float>& edited, const juce::String& path, int index)
    { editsApplied (edited, path, index, previousPage_); };
    for (auto* editor : { &editorView_, &juceEditor_ })
        editor->onBack = [this] { switchTo (previousPage_); };
}

void RootComponent::editsApplied (const juce::AudioBuffer<float>& edited, const juce::String& samplePath,
                                  int sampleIndex, int nextPage)
{
    // By the sample's path: the index is where the browser listed it when the editor opened, if it did.
    if (edited.getNumSamples() > 0 && samplePath.isNotEmpty())
        browser_.updateSampleAudio (sampleIndex, edited, samplePath);
    // The page changes even when the update was skipped, for example with a buffer of 0 samples or
    // no sample path.
    switchTo (nextPage);
}

} // namespace tx5
