/*
 * Keeps one edited file per sample in a map keyed by full path and checks the disk at each lookup,
 * so an edit whose file has vanished keeps its entry but reads as none.
 */
#include "pages/browser/EditedSamples.h"

namespace tx5
{

juce::File EditedSamples::find (const juce::File& sample) const
{
    const auto it = editByPath_.find (sample.getFullPathName());
    return it != editByPath_.end() && it->second.existsAsFile() ? it->second : juce::File();
}

void EditedSamples::set (const juce::File& sample, const juce::File& edited)
{
    editByPath_[sample.getFullPathName()] = edited;
}

void EditedSamples::carry (const juce::File& from, const juce::File& to)
{
    if (from == to)
        return;
    // The old entry comes out first, and the destination's is erased even when nothing was
    // extracted.
    const auto moved = editByPath_.extract (from.getFullPathName());
    editByPath_.erase (to.getFullPathName());
    if (! moved.empty())
        editByPath_[to.getFullPathName()] = moved.mapped();
}

void EditedSamples::erase (const juce::File& sample)
{
    editByPath_.erase (sample.getFullPathName());
}

juce::File EditedSamples::soundOf (const juce::File& sample) const
{
    const auto edited = find (sample);
    return edited != juce::File() ? edited : sample;
}

} // namespace tx5
