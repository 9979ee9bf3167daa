#pragma once

#include <cstdint>

namespace tx5
{

/** The roll record of one sequencer cell, shared with the pattern stores and the sequencer audio source. */
struct StepData
{
    bool active = false;
    float velocity = 1.0f;
    std::int32_t pitchOffset = 0;
    float pan = 0.0f;
    std::uint8_t rollStyle = 0; // 0 = one hit; 1 to 5 = the roll timing styles R, T, F, D, B
    std::uint8_t rollCount = 1;
    std::uint8_t velocityShape = 0; // 0 flat, 1 decay, 2 rise, 3 accent
    float rollIntensity = 1.0f;
    std::uint8_t sourceStepCount = 16; // total steps of the grid when the roll was set

    bool hasRoll() const noexcept { return rollStyle != 0 && rollCount > 1; }
};

/** The record answered for every cell outside the grid. */
const StepData& defaultStepData();

} // namespace tx5
