/*
 * Saves and restores the view of the browser page through an AppState binding, and lets the
 * sequencer follow the host's tempo. Samples are stored by path, because an index holds only for
 * the files loaded at the time. Restoring therefore has two stages: the page number and the filter
 * flag are taken at once, while the selection and the expanded sample wait until their paths can
 * be found in allFiles_. The tempo part stands apart from this and keeps its state in
 * hostTempoSubscription_.
 */
#include "pages/browser/SampleBrowserPage.h"

#include "core/EventBus.h"
#include "pages/browser/BrowserStateTree.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

juce::String yesOrNo (bool value)
{
    return value ? "YES" : "NO";
}

juce::String pathOrNone (const juce::String& path)
{
    return path.isNotEmpty() ? path : juce::String ("<none>");
}

// A restore may arrive while the folder load is still scanning: the selection is matched again later.
constexpr int resolveDelaysMs[] { 0, 500, 2000, 4000 };
} // namespace

// "sampleBrowser" binding -------------------------------------------------------------------------------------

void SampleBrowserPage::registerSampleBrowserBinding (AppState& appState)
{
    AppState::Binding binding;
    binding.id = "sampleBrowser";
    binding.version = 1;
    binding.save = [this] (juce::ValueTree& tree) { saveBrowserState (tree); };
    binding.restore = [this] (const juce::ValueTree& tree) { restoreBrowserState (tree); };
    // The callbacks hold a bare this, so the binding is kept in a member and lasts no longer than
    // the page.
    sampleBrowserBinding_ = std::make_unique<AppState::ScopedBinding> (appState, std::move (binding));
    log ("[SampleBrowserPage] sampleBrowser AppState binding registered");
}

// Turns indices into paths on the way out; resolveRestoredState does the reverse.
void SampleBrowserPage::saveBrowserState (juce::ValueTree& tree) const
{
    BrowserStateRecord record;
    record.batchIndex = batchIndex_;
    record.showSelectedOnly = showSelectedOnly_;
    // expandedIndex_ is negative while nothing is expanded, which leaves the path empty. The test
    // also drops an index past the end of the list; 0 counts as valid.
    if (juce::isPositiveAndBelow (expandedIndex_, allFiles_.size()))
        record.expandedSamplePath = allFiles_.getReference (expandedIndex_).getFullPathName();
    for (const auto index : selectedIndices_)
        if (juce::isPositiveAndBelow (index, allFiles_.size()))
            record.selectedPaths.add (allFiles_.getReference (index).getFullPathName());
    writeBrowserState (tree, record);

    log ("[sampleBrowser-binding] saved batchIndex=" + juce::String (record.batchIndex) + " showSelectedOnly="
         + yesOrNo (record.showSelectedOnly) + " expandedPath=" + pathOrNone (record.expandedSamplePath)
         + " selectedCount=" + juce::String (static_cast<int> (selectedIndices_.size())));
}

void SampleBrowserPage::restoreBrowserState (const juce::ValueTree& tree)
{
    const auto record = readBrowserState (tree);
    batchIndex_ = record.batchIndex; // kept as stored until a folder load or the paging clamps it
    showSelectedOnly_ = record.showSelectedOnly;
    showSelectedButton_.setButtonText (showSelectedOnly_ ? "Show All" : "Show Selected");

    // Each attempt owns copies of the paths and a weak reference, since the last one comes four
    // seconds on, when the record is long gone and the page may be too.
    for (const auto delayMs : resolveDelaysMs)
        callAfterDelay_ (delayMs, [weakThis = juce::WeakReference<SampleBrowserPage> (this), paths = record.selectedPaths,
                                   expanded = record.expandedSamplePath]
        {
            if (weakThis != nullptr)
                weakThis->resolveRestoredState (paths, expanded);
        });

    log ("[sampleBrowser-binding] restored batchIndex=" + juce::String (record.batchIndex) + " showSelectedOnly="
         + yesOrNo (record.showSelectedOnly) + " expandedPath=" + pathOrNone (record.expandedSamplePath)
         + " selectedPaths=" + juce::String (record.selectedPaths.size()));
}

void SampleBrowserPage::resolveRestoredState (const juce::StringArray& selectedPaths, const juce::String& expandedPath)
{
    // Nothing is loaded yet, so no path could match. The attempt ends without touching the
    // selection and a later one tries again.
    if (allFiles_.isEmpty())
        return;

    // An empty stored selection leaves the present one as it is instead of clearing it.
    if (! selectedPaths.isEmpty())
    {
        selectedIndices_ = indicesOfPaths (allFiles_, selectedPaths);
        log ("[sampleBrowser-binding] selected resolved to " + juce::String (static_cast<int> (selectedIndices_.size())) + " tiles");
    }

    // Only acts while nothing is expanded, so once one attempt has succeeded the later ones do not
    // expand the sample again, nor replace one the user has opened since.
    if (expandedPath.isNotEmpty() && expandedIndex_ < 0)
    {
        for (int index = 0; index < allFiles_.size(); ++index)
        {
            if (allFiles_.getReference (index).getFullPathName() != expandedPath)
                continue;
            log ("[sampleBrowser-binding] re-expanding variation grid for index " + juce::String (index) + " (" + expandedPath + ")");
            expandVariations (index);
            break;
        }
    }
}

// "DAW" toggle ------------------------------------------------------------------------------------------------

void SampleBrowserPage::onDawSyncToggled()
{
    // Switching on subscribes to the host's tempo and switching off ends it. The handler holds a
    // bare this, so the subscription must not outlive the page.
    const auto on = dawSyncToggle_.getToggleState();
    log (juce::String ("[SampleBrowser] DAW tempo sync: ") + (on ? "ON" : "OFF"));
    auto* bus = services_.bus;

    if (! on)
    {
        if (hostTempoSubscription_ != 0 && bus != nullptr)
            bus->unsubscribe ("host.tempo", hostTempoSubscription_);
        // 0 stands for no subscription. It is set even when there is no bus, so that the next
        // switch to on is not taken for a repeat.
        hostTempoSubscription_ = 0;
        return;
    }

    // A second subscription would overwrite the id of the first, which could then no longer be
    // ended.
    if (bus == nullptr || hostTempoSubscription_ != 0)
        return;

    bus->publish ("host.tempo.request", {});
    // Published by the processor on the message thread.
    hostTempoSubscription_ = bus->subscribe ("host.tempo", [this] (const juce::var& payload)
    {
        // A payload without a value converts to 0 and is dropped below, like a negative tempo, so
        // the sequencer keeps the tempo it has.
        const auto bpm = static_cast<double> (payload);
        if (bpm <= 0.0)
            return;
        log ("[SampleBrowser] Setting detected BPM: " + juce::String (bpm, 1) + " BPM");
        // The tempo can arrive while the page has no sequencer; it is then only logged.
        if (stepSequencer_ != nullptr)
            stepSequencer_->setTempo (bpm);
    });
}

} // namespace tx5
