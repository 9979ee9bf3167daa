// Trims from the tile's handles, done in place on the file the sample sounds from: its edit while it has one
// (the handles sit on the edit's waveform and the user's file stays as it is), else the sample's own file.
// Before a file's first trim its bytes are copied to a backup in the private temporary folder, from which
// "Undo Trim" puts it back. The backups belong to the edits, so they last as long as those do. A trim and its
// undo run on a worker (TrimJob) and replace the file by one rename of a complete new sibling, so the file is
// never missing or half written.

#include "pages/browser/SampleBrowserPage.h"

#include "core/AudioFiles.h"
#include "core/DetachedJobs.h"
#include "core/midi/MidiMappingService.h"
#include "pages/browser/SampleBrowserTile.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog ("[Trim] " + line);
}

constexpr float untrimmedStart = 0.001f;
constexpr float untrimmedEnd = 0.999f;
} // namespace

bool SampleBrowserPage::hasTrimBackup (const juce::File& sample) const
{
    return editedSamples_.getTrimBackups().find (editedSamples_.soundOf (sample)) != juce::File();
}

bool SampleBrowserPage::hasOriginalTrimBackup (const juce::File& sample) const
{
    return editedSamples_.find (sample) != juce::File() && editedSamples_.getTrimBackups().find (sample) != juce::File();
}

void SampleBrowserPage::reloadSoundOf (const juce::File& sample)
{
    const auto sound = editedSamples_.soundOf (sample);
    for (auto* tile : tiles_)
        if (tile->file_ == sample)
            tile->setDisplayFile (sound);
    // The rows take the new play file while the cache still holds the old sound, which they play until the new
    // one lands and syncs them (sampleCached).
    if (stepSequencer_ != nullptr)
        stepSequencer_->updateThumbnailForFile (sample.getFullPathName(), sound);
    if (previewCache_ != nullptr)
    {
        previewCache_->invalidate (sound);
        previewCache_->queuePreload ({ sound }, true);
    }
    if (auto* midi = midiMapping())
        midi->soundChanged (sample);
}

void SampleBrowserPage::sampleCached (const juce::File& file)
{
    if (stepSequencer_ == nullptr)
        return;
    for (int row = 0; row < stepSequencer_->getGrid().getNumRows(); ++row)
        if (stepSequencer_->getRowPlayFile (row) == file)
        {
            syncPatternToAudioEngine();
            return;
        }
}

void SampleBrowserPage::showTrimFailure (const juce::String& message)
{
    if (libraryDialogs_.showWarning)
        libraryDialogs_.showWarning ("Trim", message);
}

void SampleBrowserPage::applyTrim (int index)
{
    auto* tile = firstTileWithIndex (index);
    if (tile == nullptr || isTrimRunning (tile->file_))
        return;
    const auto file = editedSamples_.soundOf (tile->file_);
    const auto start = tile->trimStart_;
    const auto end = tile->trimEnd_;
    if (start < untrimmedStart && end > untrimmedEnd)
    {
        log ("No trim to apply for " + file.getFileName());
        return;
    }
    log ("=== APPLYING TRIM === " + file.getFileName() + " start=" + juce::String (start, 3) + " end=" + juce::String (end, 3));

    if (! canEncodeFormatOf (file))
    {
        log ("ERROR: Cannot write this format, trim refused: " + file.getFileName());
        showTrimFailure (file.getFileName() + " was not trimmed: its format (" + file.getFileExtension().substring (1).toUpperCase()
                         + ") cannot be written. WAV, AIFF, FLAC and Ogg Vorbis files can be trimmed.");
        return;
    }
    if (! file.hasWriteAccess())
    {
        log ("ERROR: File is read-only, trim refused: " + file.getFullPathName());
        showTrimFailure (file.getFileName() + " was not trimmed: the file is read-only.\n" + file.getFullPathName());
        return;
    }
    startTrimJob (tile->file_, TrimJob { file, start, end, editedSamples_.getTrimBackups().share(), trimsAbandoned_ }, false);
}

void SampleBrowserPage::undoTrim (int index, TrimUndo which)
{
    auto* tile = firstTileWithIndex (index);
    if (tile == nullptr || isTrimRunning (tile->file_))
        return;
    const auto file = which == TrimUndo::original ? tile->file_ : editedSamples_.soundOf (tile->file_);
    const auto path = file.getFullPathName();
    if (editedSamples_.getTrimBackups().find (file) == juce::File())
    {
        log ("No backup found for: " + path);
        return;
    }
    log ("=== UNDO TRIM === " + file.getFileName());
    if (! file.hasWriteAccess())
    {
        log ("ERROR: Could not restore backup");
        showTrimFailure ("The trim of " + file.getFileName() + " was not undone: the file is read-only.\n" + path);
        return;
    }
    startTrimJob (tile->file_, TrimJob { file, 0.0f, 1.0f, editedSamples_.getTrimBackups().share(), trimsAbandoned_ }, true);
}

void SampleBrowserPage::startTrimJob (const juce::File& sample, TrimJob job, bool undo)
{
    const auto jobId = ++lastTrimJob_;
    trimJobs_[sample.getFullPathName()] = jobId;
    for (auto* tile : tiles_)
        if (tile->file_ == sample)
            tile->setTrimWorking (true);
    runDetached (services_.registry, [weakPage = juce::WeakReference<SampleBrowserPage> (this), sample, job = std::move (job), jobId, undo]
    {
        const auto outcome = undo ? job.undo() : job.trim();
        juce::MessageManager::callAsync ([weakPage, sample, jobId, undo, outcome]
        {
            if (auto* page = weakPage.get())
                page->finishTrimJob (sample, jobId, undo, outcome);
        });
    });
}

void SampleBrowserPage::finishTrimJob (const juce::File& sample, std::uint64_t jobId, bool undo, const TrimOutcome& outcome)
{
    const auto it = trimJobs_.find (sample.getFullPathName());
    if (it == trimJobs_.end() || it->second != jobId)
        return;
    trimJobs_.erase (it);
    for (auto* tile : tiles_)
        if (tile->file_ == sample)
        {
            tile->setTrimWorking (false);
            if (outcome.done)
                tile->setTrimRange (0.0f, 1.0f);
        }
    if (! outcome.done)
    {
        if (outcome.failure.isNotEmpty())
            showTrimFailure (outcome.failure);
        return;
    }
    reloadSoundOf (sample);
    // An undo of the sample's own file under its edit: the edit still sounds, but what reads the file reads anew.
    if (const auto sound = editedSamples_.soundOf (sample); sound != sample && previewCache_ != nullptr)
        previewCache_->invalidate (sample);
    if (! undo)
        log ("=== TRIM COMPLETE ===");
}

} // namespace tx5
