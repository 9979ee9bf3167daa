#pragma once

#include "audio/PreSliceParams.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tx5
{

/** A named set of pre-slice dynamics settings with its JSON form. Each construction draws a new id and
    takes the current time. */
struct ProcessingPreset
{
    ProcessingPreset();

    juce::String id;
    juce::String name;
    juce::String description;
    bool isFactory = false;
    std::int64_t createdAt = 0;  // ms since 1970 UTC
    std::int64_t modifiedAt = 0; // ms since 1970 UTC
    PreSliceParams params;

    /** "Default", every step off: what a failed load falls back to. */
    static ProcessingPreset createDefault();

    /** The transient group is not written. */
    juce::var toJson() const;
    static ProcessingPreset fromJson (const juce::var& json);
};

} // namespace tx5
