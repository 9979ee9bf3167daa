#pragma once

#include <cstdint>

namespace tx5
{

// Stands in for the classification subsystem's category type until it is available; same values.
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

} // namespace tx5
