/*
 * Connects the browser page to its step sequencer and the engine that plays the pattern. The
 * sequencer calls back into the page through the handlers set in wireSequencerRows: to get a
 * sample for a category, to open one for editing, or to have its pattern sent on. Picking a sample
 * reads the categories and colours under analysisLock_, because the analysis thread writes there
 * too. Sending the pattern reads the sequencer's current state, so it has to come after the change
 * it should carry over.
 */
#include "pages/browser/SampleBrowserPage.h"

#include "core/EventBus.h"
#include "pages/browser/BrowserSequencerRows.h"

#include <optional>
#include <random>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

// Needs stepSequencer_ to exist, as it is dereferenced untested. The handlers hold a bare this, so
// the sequencer must not call them once the page is gone.
void SampleBrowserPage::wireSequencerRows()
{
    auto& sequencer = *stepSequencer_;
    sequencer.setSampleSounds (&editedSamples_);
    sequencer.onPreviewRoll = [this] (const juce::File& file, const StepData& step) { triggerRollPreview (file, step); };
    sequencer.onRequestSampleForCategory = [this] (DrumCategory category) { return pickSampleForCategory (category); };
    sequencer.onEditSample = [this] (const juce::File& file) { editSampleFromSequencer (file); };
    sequencer.onSyncToAudioEngine = [this] { syncPatternToAudioEngine(); };
}

DrumCategory SampleBrowserPage::categoryFromColour (juce::Colour colour)
{
    return categoryOfWaveColour (colour);
}

// Gathers the samples whose category matches, drops those no longer on disk and picks one at
// random. An empty file means that none was found.
juce::File SampleBrowserPage::pickSampleForCategory (DrumCategory category)
{
    const auto name = getDrumCategoryName (category);
    log ("[SampleBrowserPage] Sample requested for category " + name);

    // Categories first, under the lock the analysis thread writes the colours under; file checks after it.
    juce::Array<juce::File> candidates;
    std::size_t colourCount = 0;
    {
        std::lock_guard guard (analysisLock_);
        // Noted for the log line further down, which is written when the lock is no longer held.
        colourCount = eqWaveColorsByPath_.size();
        for (int index = 0; index < allFiles_.size(); ++index)
        {
            // A sample the analysis found silent would give a row no sound.
            if (silentIndices_.count (index) != 0)
                continue;
            const auto& file = allFiles_.getReference (index);
            const auto path = file.getFullPathName();
            std::optional<DrumCategory> fileCategory;
            // A category set by hand wins over the one read from the wave colour. A sample with
            // neither stays without a category and is passed over.
            if (const auto manual = manualCategoryOverridesByPath_.find (path); manual != manualCategoryOverridesByPath_.end())
                fileCategory = manual->second;
            else if (const auto colour = eqWaveColorsByPath_.find (path); colour != eqWaveColorsByPath_.end())
                fileCategory = categoryFromColour (colour->second);
            if (fileCategory && sequencerCategoriesMatch (category, *fileCategory))
                candidates.add (file);
        }
    }

    // Asking the disk can be slow, so it is done without the lock and does not hold up the
    // analysis thread.
    juce::Array<juce::File> matches;
    for (const auto& file : candidates)
        if (file.existsAsFile())
            matches.add (file);

    if (matches.isEmpty())
    {
        log ("[SampleBrowserPage] No sample found for category " + name + " (" + juce::String (static_cast<int> (colourCount))
             + " stored colours)");
        return {};
    }

    // Both bounds are included, hence the minus one: 3 matches give 0 to 2. The early return above
    // keeps an empty list from reaching this.
    std::uniform_int_distribution<int> choice (0, matches.size() - 1);
    const auto picked = matches[choice (sampleChoice_.get())];
    log ("[SampleBrowserPage] " + juce::String (matches.size()) + " matches for " + name + ", picked " + picked.getFileName());
    return picked;
}

// Sends rows, timing and tempo as a whole, not just what changed. It runs on the sequencer's
// request and also from sampleCached, when the sound of a row has been loaded.
void SampleBrowserPage::syncPatternToAudioEngine()
{
    if (sequencerEngine_ == nullptr || stepSequencer_ == nullptr)
        return;

    log ("[SampleBrowserPage] Syncing pattern to audio engine");
    const auto pattern = buildSequencerPattern (*stepSequencer_, previewCache_.get());
    sequencerEngine_->setPattern (pattern.rows, pattern.timing);
    sequencerEngine_->setTempo (stepSequencer_->getTempo());
}

// A sample in the browser's list is announced on the bus with its path and index. One that is not
// in the list has no index to send and goes to onOpenInEditor.
void SampleBrowserPage::editSampleFromSequencer (const juce::File& file)
{
    log ("[SampleBrowserPage] Edit sample from sequencer: " + file.getFileName());
    const auto index = allFiles_.indexOf (file);
    if (index >= 0)
    {
        log ("[SampleBrowserPage] Found sample at index " + juce::String (index));
        if (auto* bus = services_.bus)
        {
            // The object is reference counted and the juce::var below takes hold of it, so it must
            // not be deleted here.
            auto* payload = new juce::DynamicObject();
            payload->setProperty ("file", file.getFullPathName());
            payload->setProperty ("index", index);
            bus->publish ("wave_editor.open", juce::var (payload));
        }
        return;
    }

    log ("[SampleBrowserPage] WARNING: Sample not found in browser files, using fallback path");
    if (onOpenInEditor)
        onOpenInEditor (file);
}

} // namespace tx5
