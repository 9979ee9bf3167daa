// Trims from the tile's handles, done in place on the file the sample sounds from: its edit while it has one
// (the handles sit on the edit's waveform and the user's file stays as it is), else the sample's own file.
// Before a file's first trim its bytes are copied to a backup in the private temporary folder, from which
// "Undo Trim" puts it back. Trim and undo replace the file by one rename of a complete new sibling, so the file
// is never missing or half written.

#include "pages/browser/SampleBrowserPage.h"

#include "core/AudioFiles.h"
#include "core/FileUtils.h"
#include "core/RandomSeed.h"
#include "core/midi/MidiMappingService.h"
#include "core/platform/UserFolders.h"
#include "pages/browser/SampleBrowserTile.h"

#include <limits>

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

/** A byte copy of the file under a new random name in the private temporary folder, or none. */
juce::File makeTrimBackup (const juce::File& file)
{
    const auto folder = getPrivateTempFolder();
    const auto name = "tx5_trim_backup_" + juce::String (threadRandomEngine().nextInt (std::numeric_limits<int>::max())) + ".wav";
    return copyFileIntoFolder (file, folder, name);
}
} // namespace

bool SampleBrowserPage::hasTrimBackup (const juce::File& sample) const
{
    const auto it = trimBackups_.find (editedSamples_.soundOf (sample).getFullPathName());
    return it != trimBackups_.end() && it->second.existsAsFile();
}

void SampleBrowserPage::reloadTrimmedFile (Tile& tile)
{
    tile.setTrimRange (0.0f, 1.0f);
    reloadSoundOf (tile.file_);
}

void SampleBrowserPage::reloadSoundOf (const juce::File& sample)
{
    const auto sound = editedSamples_.soundOf (sample);
    for (auto* tile : tiles_)
        if (tile->file_ == sample)
            tile->setDisplayFile (sound);
    if (previewCache_ != nullptr)
    {
        previewCache_->invalidate (sound);
        previewCache_->queuePreload ({ sound }, true);
    }
    if (auto* midi = midiMapping())
        midi->soundChanged (sample);
    if (stepSequencer_ != nullptr)
        stepSequencer_->updateThumbnailForFile (sample.getFullPathName(), sound);
}

void SampleBrowserPage::applyTrim (int index)
{
    auto* tile = firstTileWithIndex (index);
    if (tile == nullptr)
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
        return;
    }
    if (! file.hasWriteAccess())
    {
        log ("ERROR: File is read-only, trim refused: " + file.getFullPathName());
        return;
    }
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager_.createReaderFor (file));
    if (reader == nullptr)
    {
        log ("ERROR: Could not read file: " + file.getFullPathName());
        return;
    }

    // The length the file really holds: a compressed header may claim far more than its audio.
    juce::AudioBuffer<float> whole;
    if (! readWholeFile (*reader, whole, DecodeBudget::song(), {}))
    {
        log ("ERROR: Could not read file: " + file.getFullPathName());
        return;
    }

    // The products are taken in single precision and truncated, as the handles give them.
    const auto total = static_cast<juce::int64> (whole.getNumSamples());
    const auto first = static_cast<juce::int64> (static_cast<float> (total) * start);
    const auto last = static_cast<juce::int64> (static_cast<float> (total) * end);
    const auto count = juce::jmin (last, total) - first;
    if (count <= 0)
    {
        log ("ERROR: Trimmed length is zero");
        return;
    }
    juce::AudioBuffer<float> kept (whole.getNumChannels(), static_cast<int> (count));
    for (int c = 0; c < whole.getNumChannels(); ++c)
        kept.copyFrom (c, 0, whole, c, static_cast<int> (first), static_cast<int> (count));
    whole.setSize (0, 0);
    const auto sampleRate = reader->sampleRate;
    const auto bits = static_cast<int> (reader->bitsPerSample);
    reader.reset();

    const auto path = file.getFullPathName();
    juce::File newBackup;
    if (trimBackups_.count (path) == 0 || ! trimBackups_[path].existsAsFile())
    {
        newBackup = makeTrimBackup (file);
        if (newBackup == juce::File())
        {
            // Without a way back the file stays as it is.
            log ("WARNING: Could not create backup! Trim cancelled: " + file.getFileName());
            return;
        }
        log ("Backup saved: " + newBackup.getFullPathName());
    }

    const auto bytes = encodeInFormatOf (file, kept, sampleRate, bits);
    if (bytes.isEmpty())
    {
        log ("ERROR: Could not create writer for trimmed file");
        newBackup.deleteFile();
        return;
    }
    if (! writeFileAtomically (file, bytes))
    {
        log ("ERROR: Could not replace original file");
        newBackup.deleteFile();
        return;
    }
    if (newBackup != juce::File())
        trimBackups_[path] = newBackup;
    log ("File trimmed successfully: " + file.getFileName() + " (" + juce::String (count) + " of " + juce::String (total) + " samples kept)");

    reloadTrimmedFile (*tile);
    log ("=== TRIM COMPLETE ===");
}

void SampleBrowserPage::undoTrim (int index)
{
    auto* tile = firstTileWithIndex (index);
    if (tile == nullptr)
        return;
    const auto file = editedSamples_.soundOf (tile->file_);
    const auto path = file.getFullPathName();
    const auto it = trimBackups_.find (path);
    if (it == trimBackups_.end())
    {
        log ("No backup found for: " + path);
        return;
    }
    log ("=== UNDO TRIM === " + file.getFileName());
    const auto backup = it->second;
    juce::MemoryBlock bytes;
    const auto restored = backup.existsAsFile() && backup.loadFileAsData (bytes)
                          && static_cast<juce::int64> (bytes.getSize()) == backup.getSize() && file.hasWriteAccess()
                          && writeFileAtomically (file, bytes);
    if (! restored)
    {
        log ("ERROR: Could not restore backup");
        return;
    }
    backup.deleteFile();
    trimBackups_.erase (path);
    reloadTrimmedFile (*tile);
    log ("Undo trim successful");
}

void SampleBrowserPage::deleteTrimBackups()
{
    log ("Cleaning up " + juce::String (static_cast<int> (trimBackups_.size())) + " trim backups");
    for (const auto& [path, backup] : trimBackups_)
        if (backup.existsAsFile())
            backup.deleteFile();
    trimBackups_.clear();
}

} // namespace tx5
