#pragma once

#include <cstdint>

namespace tx5
{

/** One usable segment of the S-Mode segment model, as a lane hands it to the pattern generator. */
struct SegmentRef
{
    std::int32_t stemIndex = -1;
    std::int32_t segmentIndex = -1;
    std::int64_t lengthSamples = 0;
};

/** One cell of an S-Mode sequencer lane, copied by value. */
struct PatternSlot
{
    std::int32_t stemIndex = -1;
    std::int32_t segmentIndex = -1;   // -1: no segment
    char role = 'A';                  // 'A' to 'D'
    bool empty = true;
    float velocity = 1.0f;            // 0 to 1
    float pitch = 0.0f;               // semitones
    bool reverse = false;
    float probability = 1.0f;         // 0 to 1
    float trimStart = 0.0f;           // fraction of the segment
    float trimEnd = 1.0f;             // fraction of the segment
    float stretch = 1.0f;             // not saved with the lane; fits the segment to the slot's cells
    std::int32_t gridCell = 0;        // set by the lane
    std::int32_t cellSpan = 1;        // set by the lane
};

} // namespace tx5
