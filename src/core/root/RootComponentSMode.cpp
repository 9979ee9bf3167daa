/*
 * Runs the S-Mode session from start to reset. A new song shows the processing page and starts the
 * service; the ready topic then brings up the S-Mode page, and the error topic a warning and the
 * home page. Going back or returning home stops playback, detaches MIDI and resets the service. A
 * session restored by the host loads its saved stems, separates its source again, or waits for a
 * running separation, whose end posts handleStateRestored once more.
 */
#include "core/root/RootComponent.h"

#include "core/EventBus.h"
#include "core/PluginUiState.h"
#include "core/ServiceRegistry.h"
#include "core/midi/MidiMappingService.h"
#include "separation/SModeService.h"

#include <utility>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// The flag alone is not enough: at least one stem must have samples. Stem lengths of 0, 0 and
// 44100 count as audio, all zeros do not.
bool holdsStemAudio (const SModeService& service)
{
    if (! service.hasAudio.load())
        return false;
    for (const auto& stem : service.model.stems)
        if (stem.getNumSamples() > 0)
            return true;
    return false;
}
} // namespace

SModeService* RootComponent::lookUpSModeService() const
{
    return registry_ != nullptr ? registry_->getAs<SModeService> ("smode") : nullptr;
}

SModeService* RootComponent::liveSModeSession() const
{
    auto* service = lookUpSModeService();
    return service != nullptr && holdsStemAudio (*service) ? service : nullptr;
}

// Does nothing for a topic not held. Erasing the entry matters, because restorePendingSModeSession
// takes its presence to mean that handlers are in place.
void RootComponent::removeSubscription (const std::string& topic)
{
    const auto it = subscriptionIds_.find (topic);
    if (it == subscriptionIds_.end())
        return;
    if (bus_ != nullptr && it->second != 0)
        bus_->unsubscribe (topic, it->second);
    subscriptionIds_.erase (it);
}

void RootComponent::removeSModeWorkflowSubscriptions()
{
    // Both go together, so a later run never meets a handler left from an earlier one.
    removeSubscription ("smode.workflow.ready");
    removeSubscription ("smode.workflow.error");
}

void RootComponent::showSModeSession()
{
    // smodeService_ must be set by now. The page gets its stems before it is shown, and the
    // explicit layout follows because switchTo changes only visibility.
    smodePage_.onStemsReady (smodeService_);
    switchTo (smodePage);
    smodePage_.resized();
    smodePage_.repaint();
}

void RootComponent::startSModeWorkflow (const juce::File& file)
{
    if (smodeService_ == nullptr)
        smodeService_ = lookUpSModeService();
    if (smodeService_ == nullptr || bus_ == nullptr)
    {
        log ("[RootComponent] S-Mode service not available: " + file.getFullPathName());
        return;
    }

    smodePage_.discardPendingLanes(); // restored lanes are not this song's
    // Clears handlers of an earlier run or a restore, whose ids the two subscriptions below would
    // otherwise overwrite.
    removeSModeWorkflowSubscriptions();
    subscribe ("smode.workflow.ready", [this] (const juce::var&) { handleSModeWorkflowReady(); });
    subscribe ("smode.workflow.error", [this] (const juce::var& payload) { handleSModeWorkflowError (payload.toString()); });

    processing_.reset();
    processing_.currentFile = file;
    processing_.repaint();
    processing_.processingMode = 2;
    switchTo (processingPage);

    // Started last, so the handlers and the processing page are ready for whatever it publishes.
    smodeService_->startWorkflow (file);
}

void RootComponent::handleSModeWorkflowReady()
{
    removeSModeWorkflowSubscriptions();
    showSModeSession();
    // A second layout pass, run from a later message after the page switch has finished.
    post ([this]
          {
              smodePage_.resized();
              smodePage_.repaint();
          });
    applyRestoreHeldBackBySeparation();
}

void RootComponent::handleSModeWorkflowError (const juce::String& error)
{
    removeSModeWorkflowSubscriptions();
    showWorkflowWarning ("S-Mode Failed", "Could not separate stems:\n" + error);
    // Leaving another page for home also runs resetSModeOnReturnHome, which resets the service and
    // clears smodeService_.
    switchTo (initialPage);
    applyRestoreHeldBackBySeparation();
}

// Leaves pendingSMode set; handleStateRestored clears it, so a second posted call finds nothing to
// do.
void RootComponent::applyRestoreHeldBackBySeparation()
{
    // Posted: the separation's own ending (the page it shows, its box) is done before the restore replaces it.
    if (auto* state = pluginUiState(); state != nullptr && state->pendingSMode)
        post ([this] { handleStateRestored(); });
}

void RootComponent::resetSModeOnBack()
{
    smodePage_.stopPlayback();
    if (registry_ != nullptr)
    {
        if (auto* midi = registry_->getAs<MidiMappingService> ("midi.mapping"))
        {
            // Voices stop and the model is detached before the service behind it is reset.
            midi->stopAllVoices();
            midi->setSModeModel (nullptr);
        }
        if (auto* service = lookUpSModeService())
            service->reset();
    }
    smodeService_ = nullptr;
    switchTo (initialPage);
}

void RootComponent::reconnectSModeSession()
{
    if (auto* service = liveSModeSession())
    {
        smodeService_ = service;
        showSModeSession();
    }
}

// Both page fields start at 0, and a change recorded by switchTo leaves them different, such as 9
// and 0. Both at 0 therefore means home is merely being shown at start-up, and a session with
// audio is kept.
void RootComponent::resetSModeOnReturnHome()
{
    if (registry_ == nullptr)
        return;

    auto* service = lookUpSModeService();
    if (service != nullptr && holdsStemAudio (*service) && previousPage_ == initialPage && currentPage_ == initialPage)
    {
        log (juce::String::fromUTF8 ("[Navigation] switchTo(0): SKIPPING S-Mode reset \xe2\x80\x94 active session exists (editor reconnect)"));
        return;
    }

    smodePage_.stopPlayback();
    if (auto* midi = registry_->getAs<MidiMappingService> ("midi.mapping"); midi != nullptr && midi->getSModeModel() != nullptr)
    {
        midi->setSModeModel (nullptr);
        log (juce::String::fromUTF8 ("[Navigation] Returned to InitialPage \xe2\x80\x94 MIDI disconnected from S-Mode"));
    }
    if (service != nullptr)
        service->reset();
    smodeService_ = nullptr;
}

void RootComponent::handleStateRestored()
{
    auto* state = pluginUiState();
    // Nothing waiting: an earlier "state.restored" (or the attach) took this restore already.
    if (state == nullptr || ! (state->restored || state->pendingSMode))
        return;

    // Reading and clearing in one step makes each restore apply once, however often the topic
    // arrives.
    const auto restored = std::exchange (state->restored, false);
    if (restored)
        loadRestoredFolder (state->restoredLibraryMode,
                            state->restoredLibraryMode ? state->restoredLibraryFolder : state->restoredFolder);

    // Cleared before the attempt below, which sets it again if the session has to wait. Without a
    // session, a restoredPage of 3 goes straight to the browser.
    if (! std::exchange (state->pendingSMode, false))
    {
        // Lanes restored without a session belong to no stems.
        smodePage_.discardPendingLanes();
        if (restored)
            switchTo (state->restoredPage);
        return;
    }

    if (! restorePendingSModeSession (*state))
        smodePage_.discardPendingLanes();
}

// Unlike the handlers of startSModeWorkflow, a failure here is only logged: no box appears and the
// page stays.
void RootComponent::subscribeRestoreHandlers()
{
    subscribe ("smode.workflow.ready", [this] (const juce::var&)
               {
                   removeSModeWorkflowSubscriptions();
                   showSModeSession();
                   applyRestoreHeldBackBySeparation();
               });
    subscribe ("smode.workflow.error", [this] (const juce::var& payload)
               {
                   removeSModeWorkflowSubscriptions();
                   log ("[RootComponent] Restored S-Mode session failed: " + payload.toString());
                   // Lanes of a restore held back meanwhile are that restore's, which comes next.
                   if (auto* state = pluginUiState(); state == nullptr || ! state->pendingSMode)
                       smodePage_.discardPendingLanes();
                   applyRestoreHeldBackBySeparation();
               });
}

// True means the session is loading, separating or waiting; false tells the caller to drop the
// restored lanes.
bool RootComponent::restorePendingSModeSession (PluginUiState& state)
{
    smodeService_ = lookUpSModeService();
    if (smodeService_ == nullptr || bus_ == nullptr)
        return false;

    juce::Array<juce::File> stems;
    // An empty list counts as missing stems. One absent file or relative path among four also
    // rejects the whole set, and the source is separated again instead.
    bool allStemsExist = ! state.pendingStemFiles.isEmpty();
    for (const auto& path : state.pendingStemFiles)
    {
        const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
        allStemsExist = allStemsExist && file.existsAsFile();
        stems.add (file);
    }
    const auto source = juce::File::isAbsolutePath (state.pendingSModeSource) ? juce::File (state.pendingSModeSource) : juce::File();
    if (! allStemsExist && ! source.existsAsFile())
    {
        log ("[RootComponent] Restored S-Mode session not found: " + state.pendingSModeSource);
        return false;
    }

    if (smodeService_->getSeparation().isRunning())
    {
        // The running separation keeps its handlers, so it still ends on the page or in its box.
        const bool heldHandlers = subscriptionIds_.count ("smode.workflow.ready") > 0;
        if (! heldHandlers)
            subscribeRestoreHandlers();
        if (smodeService_->sourceFile == source)
            return true; // this song is separating already (the host set the state twice): its end brings the lanes
        log ("[RootComponent] Restored S-Mode session waits for the running separation: " + state.pendingSModeSource);
        // Puts back the flag the caller has just cleared, so the end of the running separation
        // triggers another try.
        state.pendingSMode = true;
        return true;
    }

    // The restored lanes go onto these stems only: a failure drops them.
    removeSModeWorkflowSubscriptions();
    subscribeRestoreHandlers();

    if (smodeService_->sourceFile != source)
        smodePage_.stopPlayback(); // the previous song's mix never plays on the restored one

    if (allStemsExist)
    {
        // Compared before sourceFile is overwritten below; for the same song the service is not
        // reset.
        if (smodeService_->sourceFile != source)
            smodeService_->reset(); // another song's segments do not belong on these stems
        smodeService_->sourceFile = source;
        smodeService_->loadStemAudio (stems);
        return true;
    }
    if (smodeService_->startWorkflow (source))
        return true;

    // No run began, so its handlers must not stay to answer a later one.
    removeSModeWorkflowSubscriptions();
    return false;
}

} // namespace tx5
