#pragma once

#include "core/SampleSounds.h"

#include <map>

namespace tx5::test
{

/** Sounds by the sample's path, as the browser's edits give them; a sample not in the map, or whose sound's
    file is gone, sounds as itself. */
struct SoundsByPath final : SampleSounds
{
    juce::File soundOf (const juce::File& sample) const override
    {
        const auto it = bySample.find (sample.getFullPathName());
        return it != bySample.end() && it->second.existsAsFile() ? it->second : sample;
    }

    std::map<juce::String, juce::File> bySample;
};

} // namespace tx5::test
