/*
 * Measures a step pattern and gives it a rhythmic type. The counts and ratios are worked out
 * first, and the classification then reads only those figures and the drum category, so they all
 * have to be filled in before it runs. Beat positions come from a table chosen by grid size, which
 * is passed separately from the steps.
 */
#include "sequencer/PatternAnalyzer.h"

#include <algorithm>
#include <array>

namespace tx5
{

namespace
{
// Step indices of the four beats in a grid, and of the second and fourth beats among them.
struct BeatPositions
{
    std::array<int, 4> beats;
    std::array<int, 2> backbeats;
};

BeatPositions positionsForGrid (int gridSize)
{
    switch (gridSize)
    {
        case 12: return { { 0, 3, 6, 9 }, { 3, 9 } };
        case 24: return { { 0, 6, 12, 18 }, { 6, 18 } };
        case 32: return { { 0, 8, 16, 24 }, { 8, 24 } };
        case 48: return { { 0, 12, 24, 36 }, { 12, 36 } };
        // Grid sizes without a case of their own, 16 among them, use four steps per beat.
        default: return { { 0, 4, 8, 12 }, { 4, 12 } };
    }
}

// A position past the end of a short pattern counts as no hit, so the table may reach further than
// the steps.
template <size_t N>
int hitsAt (const std::vector<std::uint8_t>& steps, const std::array<int, N>& positions)
{
    int count = 0;
    for (const auto p : positions)
        if (p < (int) steps.size() && steps[(size_t) p] != 0)
            ++count;
    return count;
}

// The tests run in order and the first match wins, so moving one changes the results.
RhythmicType classify (const PatternAnalyzer::Result& r, DrumCategory category)
{
    switch (category)
    {
        case DrumCategory::Kick:
            // Four hits on the beats of 16 steps have density 0.25 and no off-beat share, which
            // gives Foundation.
            if (r.hits < 3) return RhythmicType::Sparse;
            if (r.density > 0.4f) return RhythmicType::Dense;
            if (r.offBeatRatio > 0.5f) return RhythmicType::Syncopated;
            return RhythmicType::Foundation;

        case DrumCategory::Snare:
            if (r.hits == 0) return RhythmicType::Sparse;
            // Ahead of the density test, so a run of three hits is Rolling however full the
            // pattern is.
            if (r.maxConsecutive >= 3) return RhythmicType::Rolling;
            if (r.hits <= 2) return RhythmicType::Sparse;
            if (r.density > 0.4f) return RhythmicType::Dense;
            if (r.backbeatRatio >= 0.5f) return RhythmicType::Backbeat;
            if (r.offBeatRatio > 0.5f) return RhythmicType::Syncopated;
            return RhythmicType::Backbeat;

        case DrumCategory::HiHat:
            if (r.hits < 3) return RhythmicType::Sparse;
            // In 16 steps, 15 hits (0.94) are Straight16th and 8 hits (0.5) are Straight8th
            // wherever they fall. Twelve hits including all four beats have an off-beat share of
            // 0.67 and become Syncopated.
            if (r.density >= 0.9f) return RhythmicType::Straight16th;
            if (r.density >= 0.4f && r.density < 0.6f) return RhythmicType::Straight8th;
            if (r.offBeatRatio > 0.5f) return RhythmicType::Syncopated;
            return RhythmicType::Straight8th;

        default:
            // With four hits, one on a beat gives 0.75 and Accent, two give 0.5 and Syncopated,
            // and three give 0.25 and Foundation.
            if (r.hits < 3) return RhythmicType::Sparse;
            if (r.offBeatRatio > 0.6f) return RhythmicType::Accent;
            if (r.offBeatRatio > 0.4f) return RhythmicType::Syncopated;
            return RhythmicType::Foundation;
    }
}
} // namespace

PatternAnalyzer::Result PatternAnalyzer::analyze (const std::vector<std::uint8_t>& steps, int gridSize,
                                                  DrumCategory category)
{
    Result result;
    // Leaves before the divisions by the step count, and without classifying.
    if (steps.empty())
    {
        juce::Logger::writeToLog ("[PatternAnalyzer]   Empty pattern, returning defaults");
        return result;
    }

    const auto n = (int) steps.size();
    result.hits = (std::int32_t) std::count_if (steps.begin(), steps.end(), [] (std::uint8_t s) { return s != 0; });
    result.density = (float) result.hits / (float) n;
    result.startsOnDownbeat = steps.front() != 0;

    const auto positions = positionsForGrid (gridSize);
    const int onBeatHits = hitsAt (steps, positions.beats);
    // The test avoids dividing by zero for a silent pattern. Hits on 0, 4, 8, 10 and 12 of 16
    // steps give 1 / 5 = 0.2.
    result.offBeatRatio = result.hits > 0 ? (float) (result.hits - onBeatHits) / (float) result.hits : 0.0f;

    int run = 0;
    for (const auto s : steps)
    {
        // A rest resets the run, and the end of the pattern is not joined to its start: 1 1 0 1 1
        // 1 gives 3.
        run = s != 0 ? run + 1 : 0;
        result.maxConsecutive = std::max (result.maxConsecutive, (std::int32_t) run);
    }

    // There are two backbeat positions, so the value is 0, 0.5 or 1.
    result.backbeatRatio = (float) hitsAt (steps, positions.backbeats) / 2.0f;
    result.rhythmicType = classify (result, category);

    juce::Logger::writeToLog ("[PatternAnalyzer]   Result: density=" + juce::String (result.density, 2)
                              + " hits=" + juce::String (result.hits) + " offBeatRatio="
                              + juce::String (result.offBeatRatio, 2) + " type="
                              + rhythmicTypeToString (result.rhythmicType));
    return result;
}

} // namespace tx5
