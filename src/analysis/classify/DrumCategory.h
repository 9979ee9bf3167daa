#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace tx5
{

/** The fixed drum categories every classifier and page speaks. 0 to 6 are the learning classifier's classes. */
enum class DrumCategory : std::int32_t
{
    Kick = 0,
    Snare = 1,
    HiHat = 2,
    Tom = 3,
    Cymbal = 4,
    Perc = 5,
    Other = 6,
    Unclassified = 7,
    Custom = 8,
    Ride = 9,
    Clap = 10,
    Discard = 11
};

/** Display name; values outside 0 to 11 (and 7) give "Unknown". Any thread. */
juce::String getDrumCategoryName (DrumCategory category);

/** Display colour; values outside 0 to 11 give opaque white. Any thread. */
juce::Colour getDrumCategoryColour (DrumCategory category);

} // namespace tx5
