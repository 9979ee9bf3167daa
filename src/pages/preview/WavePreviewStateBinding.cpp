// The wave preview page's plug-in state binding "wavePreview".

#include "pages/preview/WavePreviewPage.h"

#include "core/StoredNumbers.h"

namespace tx5
{

namespace
{
// Stores the page's file, step and manual tempo in the plug-in state and brings them back on
// restore. The selection is not stored. restoreState checks the file before it changes anything,
// then loads it for display, settles the tempo, starts the analyses that are still needed, and
// sets the step last.
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[wavePreview-binding] " + text);
}

// These names are the keys in saved states; a renamed key would no longer find the values stored
// under the old one.
const juce::Identifier fileKey ("file"), stepKey ("currentStep"), overrideKey ("tempoManualOverride"),
    bpmKey ("tempoManualBPM");
} // namespace

void WavePreviewPage::registerStateBinding()
{
    auto* appState = services_.appState;
    if (appState == nullptr)
        return;
    AppState::Binding binding;
    binding.id = "wavePreview";
    binding.version = 1;
    binding.save = [this] (juce::ValueTree& tree) { saveState (tree); };
    binding.restore = [this] (const juce::ValueTree& tree) { restoreState (tree); };
    // The old binding is destroyed first. Assignment alone would build the new one while the old
    // still existed, so two with the same id would overlap.
    stateBinding_.reset();
    stateBinding_ = std::make_unique<AppState::ScopedBinding> (*appState, std::move (binding));
    log ("registered");
}

// No file is stored as an empty path, which restoreState takes as nothing to restore. The tempo is
// stored in every case but read back only with the manual override.
void WavePreviewPage::saveState (juce::ValueTree& tree) const
{
    tree.setProperty (fileKey, currentFile_ == juce::File() ? juce::String() : currentFile_.getFullPathName(), nullptr);
    tree.setProperty (stepKey, currentStep_, nullptr);
    tree.setProperty (overrideKey, tempoManualOverride_, nullptr);
    tree.setProperty (bpmKey, (double) currentBeatGrid_.bpmResult.bpm, nullptr);
}

void WavePreviewPage::restoreState (const juce::ValueTree& tree)
{
    const auto path = tree.getProperty (fileKey).toString();
    if (path.isEmpty())
    {
        log ("restore: empty file path - nothing to restore");
        return;
    }
    // A relative path would resolve against the working folder.
    const juce::File file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    if (! file.existsAsFile())
    {
        log ("restore: file missing: " + path);
        return;
    }

    ++loadId_; // results still under way belong to the file shown before
    loadFileForDisplay (file);

    const bool manual = tree.hasProperty (overrideKey) && (bool) tree.getProperty (overrideKey);
    if (manual)
    {
        const double bpm = tree.getProperty (bpmKey, 120.0);
        // A value out of range, or not a number, leaves the field alone, and lockManualBpm then
        // works from what the field already holds.
        if (bpm >= TempoControls::minBpm && bpm <= TempoControls::maxBpm)
            tempo_.bpmEditor.setText (juce::String (bpm, 3), juce::dontSendNotification);
        tempoManualOverride_ = true;
        tempo_.manualOverrideButton.setToggleState (true, juce::dontSendNotification);
        lockManualBpm();
    }

    // The step's gate needs both analyses, which a display-only load does not start.
    computeSpectralColors (file);
    // A manual tempo has already set tempoReady_, so detection is needed only without it.
    if (! manual)
        runBpmDetection (file);

    if (tree.hasProperty (stepKey))
    {
        // Limits a stored step to the known ones: a value past the end becomes stepSlice. It is
        // set after the tempo, so the refresh sees the readiness already restored.
        currentStep_ = juce::jlimit ((int) stepLength, (int) stepSlice, storedInt (tree.getProperty (stepKey)));
        updateWorkflowState();
    }
    log ("restored " + file.getFileName() + " at step " + juce::String (currentStep_));
}

} // namespace tx5
