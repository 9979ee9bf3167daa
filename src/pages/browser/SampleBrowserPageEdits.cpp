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

/** The editor hands its edits back at the rate of the sample it opened. */
double rateOfSample (juce::AudioFormatManager& formats, const juce::File& sample)
{
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (sample));
    return reader != nullptr && reader->sampleRate > 0.0 ? reader->sampleRate : fallbackSampleRate;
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
    // The path names the sample: the list may have changed while the editor was open, so the index may
    // name another file by now, or none.
    if (! juce::File::isAbsolutePath (samplePath))
    {
        log ("[FAILED] [SampleBrowser] Invalid sample path: " + samplePath);
        return;
    }

    const juce::File original (samplePath);
    log ("[AUDIO] [SampleBrowser] Original file: " + original.getFullPathName());
    const auto folder = getPrivateTempFolder().getChildFile ("TX5_EditedSamples");
    folder.createDirectory();
    const auto editedFile = folder.getChildFile (original.getFileNameWithoutExtension() + "_edited_"
                                                 + juce::String (juce::Time::currentTimeMillis()) + ".wav");

    const auto editedSampleRate = rateOfSample (formatManager_, original);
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

    // A sample not listed now shows its edit once a list holds it again.
    if (const auto index = allFiles_.indexOf (original); index >= 0)
    {
        for (int position = batchStart(); position < batchEnd(); ++position)
        {
            if (filteredIndices_[position] != index)
                continue;
            const int local = position - batchStart();
            if (auto* tile = tiles_[local])
            {
                tile->setDisplayFile (editedFile);
                log ("[AUDIO] [SampleBrowser] Updated visible tile display (local=" + juce::String (local)
                     + ") for sample index " + juce::String (index));
            }
            break;
        }
    }

    repaint();
    if (stepSequencer_ != nullptr)
    {
        stepSequencer_->updateThumbnailForFile (original.getFullPathName(), editedFile);
        log ("[AUDIO] [SampleBrowser] Also updated step sequencer thumbnail for: " + samplePath);
    }
    log ("[AUDIO] [SampleBrowser] Sample update completed successfully");
}

} // namespace tx5
