#pragma once

#include "analysis/classify/DrumCategory.h"
#include "sequencer/RhythmicType.h"

#include <cstdint>
#include <vector>

namespace tx5
{

/** Measures a one-instrument step pattern and gives it a rhythmic type. Stateless apart from its log
    lines; any thread. */
class PatternAnalyzer
{
public:
    struct Result
    {
        float density = 0.0f;          // hits / steps
        std::int32_t hits = 0;         // non-zero steps
        bool startsOnDownbeat = false; // step 0 is on
        float offBeatRatio = 0.0f;     // share of the hits off the beat positions
        std::int32_t maxConsecutive = 0;
        float backbeatRatio = 0.0f;    // hits on the two backbeat positions / 2
        RhythmicType rhythmicType = RhythmicType::Sparse;
    };

    /** The grid is taken as one bar of four beats: gridSize 12, 16, 24, 32 or 48 picks the beat positions,
        any other size those of 16. Positions past the end of steps are not counted. */
    static Result analyze (const std::vector<std::uint8_t>& steps, int gridSize, DrumCategory category);

    PatternAnalyzer() = delete;
};

} // namespace tx5
