// The step sequencer's rows: their widgets, samples and thumbnails, and row operations.

#include "sequencer/StepSequencerComponent.h"

#include <utility>

namespace tx5
{

// The captured raw pointer serves as the knob's identity. It stays valid because the knob itself
// holds the callback, and moving the unique_ptr within volumeKnobs_ does not change the knob's
// address.
std::unique_ptr<VolumeKnobButton> StepSequencerComponent::makeVolumeKnob()
{
    auto knob = std::make_unique<VolumeKnobButton>();
    auto* raw = knob.get();
    // The row is looked up at call time: knobs move with their rows.
    knob->onValueChange = [this, raw] (float dB) { onRowVolumeKnobChanged (raw, dB); };
    addAndMakeVisible (*knob);
    return knob;
}

// Starts over with new knobs, so values the user had set are lost; rebuildChannelButtons keeps the
// existing knobs instead.
void StepSequencerComponent::rebuildVolumeKnobs()
{
    volumeKnobs_.clear();
    channelButtons_.clear();
    for (int row = 0; row < grid_.getConfiguredRowCount(); ++row)
    {
        volumeKnobs_.push_back (makeVolumeKnob());
        channelButtons_.push_back (makeChannelButton (row, grid_.getRowCategory (row)));
    }
}

// The button is built with a fixed row number, unlike a knob, so the buttons have to be made anew
// whenever rows are inserted, moved or removed.
std::unique_ptr<ChannelGenerateButton> StepSequencerComponent::makeChannelButton (int row, DrumCategory category)
{
    auto button = std::make_unique<ChannelGenerateButton> (row, (int) category, [this] (int r) { onChannelGenerate (r); });
    addAndMakeVisible (*button);
    return button;
}

// Brings the widgets in line with the grid's row count: buttons are all recreated, knobs are kept
// and only trimmed or added at the end.
void StepSequencerComponent::rebuildChannelButtons()
{
    const int rows = grid_.getNumRows();
    if (rows > 0)
        grid_.setRowCategory (rows - 1, grid_.getRowCategory (rows - 1)); // pads the category list with Other

    channelButtons_.clear();
    for (int row = 0; row < rows; ++row)
        channelButtons_.push_back (makeChannelButton (row, grid_.getRowCategory (row)));

    // Trimming takes knobs from the end, so a caller that removes a row from the middle must erase
    // that row's knob first.
    volumeKnobs_.resize ((size_t) juce::jmin ((int) volumeKnobs_.size(), rows));
    while ((int) volumeKnobs_.size() < rows)
        volumeKnobs_.push_back (makeVolumeKnob());

    // A row may now have a different knob, so the gain of each row is sent again.
    if (onRowVolumeChanged)
        for (int row = 0; row < rows; ++row)
            onRowVolumeChanged (row, getRowGain (row));

    resized();
}

// Finds the knob's present row by its address; a knob that is no longer listed is ignored.
// onVolumeChanged receives decibels, while onRowVolumeChanged receives the gain converted from
// them.
void StepSequencerComponent::onRowVolumeKnobChanged (const VolumeKnobButton* knob, float dB)
{
    int row = -1;
    for (size_t i = 0; i < volumeKnobs_.size(); ++i)
        if (volumeKnobs_[i].get() == knob)
            row = (int) i;
    if (row < 0)
        return;

    if (onVolumeChanged)
        onVolumeChanged (dB);
    if (onRowVolumeChanged)
        onRowVolumeChanged (row, VolumeKnobButton::gainForDb (dB));
}

ChannelGenerateButton* StepSequencerComponent::getChannelButton (int row) const
{
    return row >= 0 && row < (int) channelButtons_.size() ? channelButtons_[(size_t) row].get() : nullptr;
}

VolumeKnobButton* StepSequencerComponent::getVolumeKnob (int row) const
{
    return row >= 0 && row < (int) volumeKnobs_.size() ? volumeKnobs_[(size_t) row].get() : nullptr;
}

float StepSequencerComponent::getRowGain (int row) const
{
    if (auto* knob = getVolumeKnob (row))
        return VolumeKnobButton::gainForDb (knob->getValueDb());
    // A row without a knob plays at unity gain.
    return 1.0f;
}

// rowPlayFiles_ holds edited files only and can be shorter than the row list. An empty entry means
// there is no edit.
juce::File StepSequencerComponent::getRowPlayFile (int row) const
{
    // An edit whose file went leaves the row with its sample's sound.
    if (row >= 0 && row < (int) rowPlayFiles_.size() && rowPlayFiles_[(size_t) row].existsAsFile())
        return rowPlayFiles_[(size_t) row];
    return soundOf (grid_.getRowFile (row));
}

juce::File StepSequencerComponent::getSampleFileForCategory (DrumCategory category) const
{
    const auto row = grid_.findRowForCategory (category);
    return row >= 0 ? getRowPlayFile (row) : juce::File();
}

// Without a sampleSounds_ provider the sample is its own sound, and an empty file is returned
// without asking the provider.
juce::File StepSequencerComponent::soundOf (const juce::File& sample) const
{
    return sampleSounds_ != nullptr && sample != juce::File() ? sampleSounds_->soundOf (sample) : sample;
}

juce::Colour StepSequencerComponent::getRowColour (int row) const
{
    if (row >= 0 && row < (int) rowColours_.size())
        return rowColours_[(size_t) row];
    // Opaque cyan, the same colour updateRowThumbnail gives to rows without a file.
    return juce::Colour (0xff00ffff);
}

int StepSequencerComponent::getRowSampleIndex (int row) const
{
    return row >= 0 && row < (int) rowSampleIndex_.size() ? rowSampleIndex_[(size_t) row] : -1;
}

const juce::AudioThumbnail* StepSequencerComponent::getRowThumbnail (int row) const
{
    return row >= 0 && row < (int) rowThumbnails_.size() ? rowThumbnails_[(size_t) row].get() : nullptr;
}

float StepSequencerComponent::getRowHighlight (int row) const
{
    return row >= 0 && row < (int) rowHighlight_.size() ? rowHighlight_[(size_t) row] : 0.0f;
}

// Puts a new sample on a row and updates what depends on it: play file, MIDI note, name, listeners
// and thumbnail. It does not rebuild the row widgets; filesDropped does that once after its last
// file.
void StepSequencerComponent::assignSampleToRow (int row, const juce::File& file)
{
    if (row < 0)
        return;

    grid_.setRowFile (row, file);
    // getRowPlayFile prefers an edited file, so a leftover edit of the old sample would be heard
    // in place of the new one.
    if (row < (int) rowPlayFiles_.size())
        rowPlayFiles_[(size_t) row] = juce::File();
    registerRowSampleForMidi (file);
    if (row < grid_.getRowNames().size())
    {
        grid_.setRowName (row, file.getFileNameWithoutExtension());
        // config_ keeps its own list of names and is updated together with the grid's.
        config_.rowNames = grid_.getRowNames();
    }
    if (onRowSampleChanged)
        onRowSampleChanged (row, file);
    updateRowThumbnail (row, file);
}

void StepSequencerComponent::updateRowThumbnail (int row, const juce::File& file)
{
    if (row < 0)
        return;

    // The per-row lists grow only when needed: asking for row 5 while 3 thumbnails exist adds 3
    // more. Padding entries get the values of a row without a file.
    while ((int) rowThumbnails_.size() <= row)
        rowThumbnails_.push_back (makeRowThumbnail());
    while ((int) rowColours_.size() <= row)
        rowColours_.push_back (juce::Colour (0xff00ffff));
    while ((int) rowSampleIndex_.size() <= row)
        rowSampleIndex_.push_back (-1);

    auto& thumbnail = *rowThumbnails_[(size_t) row];
    if (file.existsAsFile())
    {
        // A failed read is only logged; the row still gets its colour and sample index.
        if (! thumbnail.setFile (soundOf (file)))
            juce::Logger::writeToLog ("[StepSequencer] Failed to create reader for: " + file.getFileName());

        // The colour callback wins, then the row's category colour, and cyan for an index beyond
        // the grid's rows.
        if (getColourForFile)
            rowColours_[(size_t) row] = getColourForFile (file);
        else if (row < grid_.getNumRows())
            rowColours_[(size_t) row] = getDrumCategoryColour (grid_.getRowCategory (row));
        else
            rowColours_[(size_t) row] = juce::Colour (0xff00ffff);

        rowSampleIndex_[(size_t) row] = getSampleIndexForFile ? getSampleIndexForFile (file) : -1;
        waveDragArea_->invalidate();
    }
    else
    {
        thumbnail.clear();
        rowColours_[(size_t) row] = juce::Colour (0xff00ffff);
        rowSampleIndex_[(size_t) row] = -1;
    }
    repaint();
}

std::unique_ptr<DecodedThumbnail> StepSequencerComponent::makeRowThumbnail()
{
    auto thumbnail = std::make_unique<DecodedThumbnail> (64, formatManager_, thumbnailCache_);
    // Repaints when loading completes, which can be after updateRowThumbnail has already
    // repainted.
    thumbnail->onLoaded = [this] { repaint(); };
    return thumbnail;
}

// Makes each row that uses the sample at oldPath play and show the edited file. The grid keeps the
// original file, so a later edit of the same sample is still found by its original path. A sample
// on rows 1 and 4 is updated on both.
void StepSequencerComponent::updateThumbnailForFile (const juce::String& oldPath, const juce::File& editedFile)
{
    bool matched = false;
    for (int row = 0; row < (int) grid_.getRowFiles().size(); ++row)
    {
        // Paths are compared exactly: two Linux files may differ only in case.
        if (grid_.getRowFile (row).getFullPathName() != oldPath)
            continue;

        if (row < (int) rowThumbnails_.size())
            rowThumbnails_[(size_t) row]->setFile (editedFile);
        if ((int) rowPlayFiles_.size() <= row)
            rowPlayFiles_.resize ((size_t) row + 1);
        rowPlayFiles_[(size_t) row] = editedFile;
        waveDragArea_->invalidate();
        matched = true;
    }
    // The engine is told once, after all matching rows have their new play file.
    if (matched && onSyncToAudioEngine)
        onSyncToAudioEngine();
    repaint();
}

//==============================================================================
void StepSequencerComponent::rowsChanged()
{
    // Names are copied and widgets rebuilt before the MIDI file and the engine are refreshed from
    // the changed rows.
    config_.rowNames = grid_.getRowNames();
    rebuildChannelButtons();
    regenerateMidiFile();
    if (onSyncToAudioEngine)
        onSyncToAudioEngine();
    waveDragArea_->invalidate();
    repaint();
}

void StepSequencerComponent::toggleRowLock (int row)
{
    grid_.setRowLocked (row, ! grid_.isRowLocked (row));
    repaint();
}

void StepSequencerComponent::toggleRowSolo (int row)
{
    // Solo is passed on to the audio engine, whereas toggleRowLock only repaints.
    grid_.setRowSoloed (row, ! grid_.isRowSoloed (row));
    if (onSyncToAudioEngine)
        onSyncToAudioEngine();
    repaint();
}

void StepSequencerComponent::removeRow (int row)
{
    if (! grid_.removeRow (row))
        return;

    // The lists can be shorter than the grid, so each is erased only where it has an entry.
    // Channel buttons are left out because rowsChanged recreates them.
    const auto eraseAt = [row] (auto& list)
    {
        if (row < (int) list.size())
            list.erase (list.begin() + row);
    };
    eraseAt (rowThumbnails_);
    eraseAt (rowColours_);
    eraseAt (rowSampleIndex_);
    eraseAt (rowHighlight_);
    eraseAt (rowPlayFiles_);
    // Must come before rowsChanged, which trims knobs from the end: removing row 1 of 4 would
    // otherwise drop the last row's knob and shift the volumes.
    eraseAt (volumeKnobs_);
    rowsChanged();
}

// A delta of -1 swaps the row with the one above and 1 with the one below. If the grid refuses the
// swap, no list is touched.
void StepSequencerComponent::moveRow (int row, int delta)
{
    const int other = row + delta;
    if (! grid_.swapRows (row, other))
        return;

    const auto swapAt = [row, other] (auto& list)
    {
        if (row < (int) list.size() && other < (int) list.size())
            std::swap (list[(size_t) row], list[(size_t) other]);
    };
    swapAt (rowThumbnails_);
    swapAt (rowColours_);
    swapAt (rowSampleIndex_);
    swapAt (rowHighlight_);
    swapAt (rowPlayFiles_);
    // The knob travels with its row, so its volume does too; rowsChanged then sends the gains
    // under the new row numbers.
    swapAt (volumeKnobs_);
    rowsChanged();
}

} // namespace tx5
