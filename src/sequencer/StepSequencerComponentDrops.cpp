// The step sequencer as a drop target: sample files and browser tiles become rows.

#include "sequencer/StepSequencerComponent.h"

#include "core/AudioFormats.h"

namespace tx5
{

// Directories are refused before the audio test, so a folder whose name looks like a sample file
// is not taken. File drags and browser tiles both pass through this check.
bool StepSequencerComponent::isAcceptedSampleFile (const juce::String& path)
{
    const juce::File file (path);
    return ! file.isDirectory() && isSampleAudioFile (file);
}

// Splits the hovered row into three bands and leaves the answer in dropHighlightMode_ for
// filesDropped: 2 inserts above the row, 3 inserts below it, 1 replaces its sample, and 0 means no
// row is under the pointer. rowHeight_ must not be zero, since it is a divisor here.
void StepSequencerComponent::updateDropZone (juce::Point<int> point, bool fileDrag)
{
    const int h = rowHeight_;
    // v is measured from the top of the first row, scrolling included, and p is what remains
    // inside the row: with a height of 40 and v = 90, r is 2 and p is 10.
    const int v = scrollOffset_ + point.y - gridTop();
    const int r = v / h; // toward zero, like rowAtY
    const int p = v - h * r;

    dropTargetRow_ = rowAtY (point);
    if (dropTargetRow_ < 0)
        dropHighlightMode_ = 0;
    else if (fileDrag)
        dropHighlightMode_ = p < 0.3 * h ? 2 : (p > 0.7 * h ? 3 : 1);
    else
        dropHighlightMode_ = p < h / 3 ? 2 : (p > h - h / 3 ? 3 : 1);
    repaint();
}

bool StepSequencerComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (isAcceptedSampleFile (path))
            return true;
    return false;
}

void StepSequencerComponent::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    if (isInterestedInFileDrag (files))
        updateDropZone ({ x, y }, true);
}

void StepSequencerComponent::fileDragMove (const juce::StringArray& files, int x, int y)
{
    if (isInterestedInFileDrag (files))
        updateDropZone ({ x, y }, true);
}

void StepSequencerComponent::fileDragExit (const juce::StringArray&)
{
    dropTargetRow_ = -1;
    dropHighlightMode_ = 0;
    repaint();
}

void StepSequencerComponent::filesDropped (const juce::StringArray& paths, int x, int y)
{
    juce::Array<juce::File> files;
    for (const auto& path : paths)
        if (isAcceptedSampleFile (path))
            files.add (juce::File (path));

    if (! files.isEmpty())
    {
        int target = rowAtY ({ x, y });
        // The row is worked out again from the drop point, while the zone is the one the last drag
        // callback left.
        int zone = dropHighlightMode_;
        if (target < 0)
        {
            // A drop outside the rows appends: with 4 rows the target becomes 3 and zone 3 puts
            // the first file at row 4.
            target = juce::jmax (0, grid_.getNumRows() - 1);
            zone = 3;
        }

        if (zone == 1)
        {
            if (grid_.getNumRows() == 0)
                insertRowAt (0);
            // jlimit needs an upper bound that is not below the lower one, hence the row added
            // above to an empty grid. The first file takes row r, the others go into new rows
            // right under it.
            const int r = juce::jlimit (0, grid_.getNumRows() - 1, target);
            assignSampleToRow (r, files[0]);
            for (int k = 1; k < files.size(); ++k)
            {
                insertRowAt (r + k);
                assignSampleToRow (r + k, files[k]);
            }
        }
        else
        {
            const int first = zone == 3 ? target + 1 : target;
            for (int j = 0; j < files.size(); ++j)
            {
                // The insert position advances with j, so the files keep their dropped order.
                insertRowAt (first + j);
                assignSampleToRow (first + j, files[j]);
            }
        }
        rebuildChannelButtons();
    }

    // This runs even when no file was accepted, so the highlight does not outlast the drag.
    dropHighlightMode_ = 0;
    dropTargetRow_ = -1;
    repaint();
}

// Only a description object with a string "file" property yields a path; anything else gives an
// empty string, which the callers take as no file.
juce::String StepSequencerComponent::tileFileOf (const SourceDetails& details)
{
    const auto& description = details.description;
    if (auto* object = description.getDynamicObject())
        if (object->hasProperty ("file") && object->getProperty ("file").isString())
            return object->getProperty ("file").toString();
    return {};
}

bool StepSequencerComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto file = tileFileOf (details);
    return file.isNotEmpty() && isAcceptedSampleFile (file);
}

void StepSequencerComponent::itemDragEnter (const SourceDetails& details)
{
    dropTargetRow_ = rowAtY (details.localPosition);
    // The whole row is highlighted on entry; the first move picks the band.
    dropHighlightMode_ = 1;
    repaint();
}

void StepSequencerComponent::itemDragMove (const SourceDetails& details)
{
    updateDropZone (details.localPosition, false);
}

void StepSequencerComponent::itemDragExit (const SourceDetails&)
{
    dropTargetRow_ = -1;
    dropHighlightMode_ = 0;
    repaint();
}

void StepSequencerComponent::itemDropped (const SourceDetails& details)
{
    const auto file = tileFileOf (details);
    if (file.isEmpty())
    {
        repaint();
        return;
    }
    // A tile is handled as a drop of one file, so both kinds of drag share the same insert and
    // replace rules.
    filesDropped (juce::StringArray (file), details.localPosition.x, details.localPosition.y);
}

} // namespace tx5
