#pragma once

#include "audio/StepData.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tx5
{

/** One single-instrument pattern of a pattern store, passed by value. Empty steps mean "no pattern". */
struct RhythmicPattern
{
    std::vector<std::uint8_t> steps;      // 0 off, anything else on
    std::vector<std::uint8_t> velocities; // as the file gives them; may be empty or of another length
    std::vector<StepData> rollData;       // as the file gives them; may be empty
    std::int32_t gridType = 0;            // grid steps the pattern was made for; 0 when unknown
    float confidence = 0.0f;
    juce::String name;
};

} // namespace tx5
