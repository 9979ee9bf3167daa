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
    const auto it = editByPath_.find (from.getFullPathName());
    const auto edit = it != editByPath_.end() ? it->second : juce::File();
    if (it != editByPath_.end())
        editByPath_.erase (it);
    editByPath_.erase (to.getFullPathName());
    if (edit != juce::File())
        editByPath_[to.getFullPathName()] = edit;
}

} // namespace tx5
