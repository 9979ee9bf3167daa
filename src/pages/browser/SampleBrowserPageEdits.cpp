#include "pages/browser/SampleBrowserPage.h"

#include "audio/SamplePreviewCache.h"
#include "core/AudioFiles.h"
#include "core/midi/MidiMappingService.h"
#include "core/platform/UserFolders.h"
#include "pages/browser/SampleBrowserTile.h"
#include "sequencer/StepSequencerComponent.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

constexpr double fallbackSampleRate = 44100.0;
constexpr int editedBitDepth = 16;

/** The editor hands its edits back at the rate of the file it opened (the sample's, or its earlier edit's). */
double rateOfEditedSource (juce::AudioFormatManager& formats, const juce::String& openedPath, const juce::File& original)
{
    const auto opened = juce::File::isAbsolutePath (openedPath) ? juce::File (openedPath) : original;
    for (const auto& file : { opened, original })
    {
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader != nullptr && reader->sampleRate > 0.0)
            return reader->sampleRate;
    }
    return fallbackSampleRate;
}
} // namespace

juce::File SampleBrowserPage::getEditedFile (int sampleIndex) const
{
    return juce::isPositiveAndBelow (sampleIndex, allFiles_.size()) ? editedSamples_.find (allFiles_.getReference (sampleIndex))
                                                                   : juce::File();
}

void SampleBrowserPage::updateSampleAudio (int sampleIndex, const juce::AudioBuffer<float>& edited,
                                           const juce::String& samplePath)
{
    log ("[AUDIO] [SampleBrowser] Updating sample audio - index: " + juce::String (sampleIndex) + ", path: " + samplePath);
    if (! juce::isPositiveAndBelow (sampleIndex, allFiles_.size()))
    {
        log ("[FAILED] [SampleBrowser] Invalid sample index: " + juce::String (sampleIndex));
        return;
    }

    const auto original = allFiles_[sampleIndex];
    log ("[AUDIO] [SampleBrowser] Original file: " + original.getFullPathName());
    const auto folder = getPrivateTempFolder().getChildFile ("TX5_EditedSamples");
    folder.createDirectory();
    const auto editedFile = folder.getChildFile (original.getFileNameWithoutExtension() + "_edited_"
                                                 + juce::String (juce::Time::currentTimeMillis()) + ".wav");

    const auto editedSampleRate = rateOfEditedSource (formatManager_, samplePath, original);
    AudioWriteFailure failure = AudioWriteFailure::none;
    // The edit stands in for the sample in exports: it is as private, or as shared, as the sample.
    if (! writeWavFile (editedFile, edited, editedSampleRate, editedBitDepth, &failure, original))
    {
        // A file that is not complete is removed by the writer and never stands in for the sample.
        log (failure == AudioWriteFailure::noWriter         ? juce::String ("[FAILED] [SampleBrowser] Failed to create audio writer")
             : failure == AudioWriteFailure::cannotOpenFile ? "[FAILED] [SampleBrowser] Failed to create output stream for: " + editedFile.getFullPathName()
                                                            : "[FAILED] [SampleBrowser] Failed to write edited audio to: " + editedFile.getFullPathName());
        return;
    }
    log ("[AUDIO] [SampleBrowser] Successfully wrote edited audio to: " + editedFile.getFullPathName());

    editedSamples_.set (original, editedFile);

    if (previewCache_ != nullptr)
    {
        previewCache_->cacheBuffer (editedFile, edited, editedSampleRate);
        log ("Cached processed audio for instant playback");
    }
    if (auto* midi = midiMapping())
        midi->soundChanged (original);

    for (int position = batchStart(); position < batchEnd(); ++position)
    {
        if (filteredIndices_[position] != sampleIndex)
            continue;
        const int local = position - batchStart();
        if (auto* tile = tiles_[local])
        {
            tile->setDisplayFile (editedFile);
            log ("[AUDIO] [SampleBrowser] Updated visible tile display (local=" + juce::String (local)
                 + ") for sample index " + juce::String (sampleIndex));
        }
        break;
    }

    repaint();
    if (stepSequencer_ != nullptr)
    {
        stepSequencer_->updateThumbnailForFile (samplePath, editedFile);
        log ("[AUDIO] [SampleBrowser] Also updated step sequencer thumbnail for: " + samplePath);
    }
    log ("[AUDIO] [SampleBrowser] Sample update completed successfully");
}

} // namespace tx5
