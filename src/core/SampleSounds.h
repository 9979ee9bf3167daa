#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** Where a sample's sound is read from: the file of its edit while it has one and that file exists, else the
    sample itself. Callers keep the sample's own path wherever they store it and ask here only to play or
    deliver it. Message thread. */
class SampleSounds
{
public:
    virtual ~SampleSounds() = default;

    virtual juce::File soundOf (const juce::File& sample) const = 0;
};

} // namespace tx5
