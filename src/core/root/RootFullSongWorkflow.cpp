/*
 * Runs the full-song route, in which a chosen song goes through stem separation and the resulting
 * drum stem opens in the preview. Picking a file leads to a stem question, the answer starts the
 * separation service, and the handlers for its progress, message, completion and error events
 * update the processing page or switch pages. drumStemFromSeparation_ records where the previewed
 * audio came from, for the later export. A root component that appears while a separation is
 * running, or after one has finished, picks it up from the state the service holds.
 */
#include "core/root/RootComponent.h"

#include "core/ServiceRegistry.h"
#include "separation/FullSongSeparationService.h"
#include "separation/StemSelectionDialog.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

using SeparationState = FullSongSeparationService::State;
} // namespace

// Looks the service up on first use and caches the pointer. A failed lookup is not remembered, so
// a service registered later is found by the next call; callers must handle null.
FullSongSeparationService* RootComponent::fullSongService()
{
    if (fullSongService_ == nullptr && registry_ != nullptr)
        fullSongService_ = registry_->getAs<FullSongSeparationService> ("fullSong.separation");
    return fullSongService_;
}

// The box is shown asynchronously, so this returns at once and the caller's next step, such as a
// page switch, does not wait for OK.
void RootComponent::showWorkflowWarning (const juce::String& title, const juce::String& text)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (text)
                                      .withButton ("OK"),
                                  nullptr);
}

void RootComponent::startWorkflowForFile (const juce::File& file)
{
    currentProcessMode_ = initial_.getProcessMode();
    // Cleared for each newly picked file, so that a stem from an earlier separation does not
    // affect how this one is exported.
    drumStemFromSeparation_ = false;
    log ("[MainWindow] File selected: " + file.getFullPathName() + " (mode " + juce::String (currentProcessMode_) + ")");

    if (currentProcessMode_ == InitialPage::fullSong)
    {
        auto* service = fullSongService();
        if (service == nullptr)
        {
            log ("[MainWindow] ERROR: FullSongSeparationService not registered");
            return;
        }
        // Checked before the dialog opens, so the user is not asked about stems for a song that
        // could not be started.
        if (service->state_ == SeparationState::Running)
        {
            log ("[MainWindow] Separation already running - ignoring " + file.getFullPathName());
            return;
        }

        // The answer arrives after this method has returned, so the file is captured by value.
        StemSelectionDialog::launchAsModal (this,
                                            [this, alive = alive_, file] (bool proceed, bool wants808s)
                                            {
                                                if (alive->load())
                                                    onStemSelectionAnswer (file, proceed, wants808s);
                                            });
        return;
    }

    if (currentProcessMode_ == InitialPage::sMode)
    {
        startSModeWorkflow (file);
        return;
    }

    openInPreview (file);
    switchTo (previewPage);
}

void RootComponent::onStemSelectionAnswer (const juce::File& song, bool proceed, bool wants808s)
{
    if (! proceed)
    {
        log ("[MainWindow] Stem selection cancelled");
        return;
    }

    // Fetched again rather than carried through the dialog, with null ending the workflow quietly.
    auto* service = fullSongService();
    if (service == nullptr)
        return;

    // Set before startSeparation, so the choice is already in place when the run begins.
    service->wants808s_ = wants808s;
    // The reset comes first, so that the file and mode set below are what the page shows for the
    // new run.
    processing_.reset();
    processing_.currentFile = song;
    processing_.repaint();
    processing_.processingMode = 2;
    switchTo (processingPage);

    if (! service->startSeparation (song))
        log ("[MainWindow] startSeparation returned false (race)");
}

void RootComponent::handleSeparationProgress (int percent)
{
    processing_.setProgress (percent);
}

void RootComponent::handleSeparationMessage (const juce::String& message)
{
    processing_.statusText = message;
    processing_.repaint();

    auto* service = fullSongService();
    // The message text carries no batch position, so it is read from the service each time a
    // message is handled.
    if (service != nullptr && service->isBatch_)
    {
        // The service counts from 0 and the page from 1: batchIndex_ 0 with batchTotal_ 5 shows as
        // file 1 of 5.
        processing_.currentFileIndex = service->batchIndex_ + 1;
        processing_.totalFiles = service->batchTotal_;
        processing_.repaint();
    }
}

void RootComponent::handleSeparationComplete (const juce::String& drumStemPath)
{
    log ("[MainWindow] Separation complete: " + drumStemPath);
    if (auto* service = fullSongService())
        service->takeSingleResult(); // marks the result consumed and returns the service to Idle

    drumStemFromSeparation_ = true;
    // A path that is not absolute is passed on as an empty File instead of being given to the
    // juce::File constructor, which expects a full path.
    openInPreview (juce::File::isAbsolutePath (drumStemPath) ? juce::File (drumStemPath) : juce::File());
    switchTo (previewPage);
}

void RootComponent::handleSeparationError (const juce::String& error)
{
    log ("[MainWindow] Separation failed: " + error);
    // The batch flag is dropped for any separation error, single or batch, before the user is
    // returned to the initial page.
    batchSeparationActive_ = false;
    showWorkflowWarning ("Separation Failed", "Could not extract drums from the song:\n" + error);
    switchTo (initialPage);
}

// Checks three cases in order: a running separation, then a waiting batch result, then a waiting
// single result. The first match decides. Page switches and file loading are posted, so they come
// after messages that are already queued.
void RootComponent::resumeFullSongSeparation()
{
    auto* service = fullSongService();
    if (service == nullptr)
        return;

    if (service->state_ == SeparationState::Running)
    {
        log ("[RootComponent] Separation running - showing its progress");
        // The page missed the earlier events, so it is rebuilt from the service's current source,
        // progress and message instead of waiting for the next one.
        processing_.reset();
        processing_.currentFile = service->getCurrentSource();
        processing_.processingMode = 2;
        if (service->isBatch_)
        {
            processing_.currentFileIndex = service->batchIndex_ + 1;
            processing_.totalFiles = service->batchTotal_;
            batchSeparationActive_ = true;
        }
        processing_.setProgress (service->progress_);
        processing_.statusText = service->getStatusMessage();
        post ([this] { switchTo (processingPage); });
        return;
    }

    if (service->hasPendingBatchResult())
    {
        const auto drumStems = service->takeBatchResults();
        // Taking an empty batch result ends the resume here; the single result is not looked at in
        // this call.
        if (drumStems.isEmpty())
            return;
        log ("[RootComponent] Resuming " + juce::String (drumStems.size()) + " separated drum stems");
        drumStemFromSeparation_ = true;
        post ([this, drumStems]
              {
                  openAllInPreview (drumStems);
                  switchTo (previewPage);
              });
        return;
    }

    if (service->hasPendingSingleResult())
    {
        const auto result = service->takeSingleResult();
        // The result has already been taken, so a missing stem file or an error discards it
        // without any message to the user.
        if (! result.drumStem.existsAsFile() || result.error.isNotEmpty())
            return;
        log ("[RootComponent] Resuming separated drum stem " + result.drumStem.getFullPathName());
        drumStemFromSeparation_ = true;
        post ([this, drumStem = result.drumStem]
              {
                  openInPreview (drumStem);
                  switchTo (previewPage);
              });
    }
}

} // namespace tx5
