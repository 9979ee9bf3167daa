#pragma once

#include "separation/PatternSlot.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tx5
{

class SModeSegmentModel;

/** The pattern generator's slot as a lane holds it, with its var form. `stretch` is the slot's speed. */
struct LaneSlot : PatternSlot
{
    LaneSlot() = default;
    LaneSlot (const PatternSlot& slot) : PatternSlot (slot) {}

    /** Every field but `stretch` in a fixed key order, then "speed". */
    juce::var toVar() const;
    /** Defaults for a var that is not an object; a missing key reads as 0, a missing "speed" as 1. A velocity
        outside 0..1 reads as 1, any other float that is not finite as its default. */
    static LaneSlot fromVar (const juce::var& v);

    /** The cells of two slots starting at a and b with spans m and n share at least one cell. */
    static bool overlaps (int a, int m, int b, int n) noexcept { return a < b + n && b < a + m; }
};

/** The state one sequencer lane writes and reads: pure data with the lane's placing rules. */
struct SequencerLaneState
{
    int patternType = 4; // "AABA"
    int numBars = 4;
    int slotsPerBar = 1;
    bool muted = false;
    double laneBpm = 120.0; // carried with the lane; timing uses the page's tempo
    /** Cells of a beat: 1, or 2 and 4 once the generator placed eighths (x8) or sixteenths (x16). Kept as
        "cellsPerBeat" only when it is not 1, so beat lanes are stored as they always were. */
    int cellsPerBeat = 1;
    std::vector<LaneSlot> slots;

    static constexpr int maxCellsPerBeat = 4;
    /** What a lane can be: the menus' longest lane and finest subdivision. */
    static constexpr int maxBars = 16;
    static constexpr int maxSlotsPerBar = 16;
    static constexpr int maxCells = maxBars * 4 * maxCellsPerBeat;
    /** The longest list a lane makes: a non-empty slot on every cell and as many rests. */
    static constexpr int maxSlots = 2 * maxCells;

    int numBeats() const noexcept { return numBars * 4; }
    int numCells() const noexcept { return numBeats() * cellsPerBeat; }

    juce::var toVar() const;
    /** Applies a lane object; false (and nothing changed) when v is not an object. A length, subdivision or
        pattern type past what a lane can be reads as its default, a slot's cells past the longest lane as the
        slot's default, slots past maxSlots are not read (each logged). */
    bool fromVar (const juce::var& v);

    /** Generated slots spread evenly over the lane's cells, made as fine as a sixteenth where there are more slots
        than beats; slots that would still start past its end are dropped. */
    void placeGenerated (std::vector<PatternSlot> generated);
    /** A new pattern of the lane's type, length and subdivision from the segments. */
    void shuffle (const std::vector<SegmentRef>& segments);
    /** Refills the lane's cells without gaps with copies of its non-empty slots at random spans of 1 to 4;
        false (nothing changed) when it has no non-empty slot or no bars. */
    bool slice (std::uint32_t seed);

    /** The segments a generator may choose: of stems whose toggle is on (or that have none), not muted, and
        above -40 dBFS RMS over their clamped range. */
    static std::vector<SegmentRef> collectSegments (const SModeSegmentModel& model, const std::vector<bool>& stemEnabled);

    /** What a slot edit did: nothing (out of range, refused on overlap, unchanged), changed the slot in place,
        or changed the list so that the slot components are rebuilt. */
    enum class Edit
    {
        none,
        changed,
        rebuilt
    };
    /** An empty slot removes slot i; another replaces it unless it overlaps. */
    Edit setSlot (int i, const LaneSlot& slot);
    /** Appends the slot unless it overlaps. */
    Edit copySlot (const LaneSlot& slot);
    /** New cells (first clamped into the lane, span at least 1 and inside it) with the tile's speed and trims. */
    Edit resizeSlot (int i, int first, int span, float speed, float trimStart, float trimEnd);
    /** A new first cell, clamped so the slot stays inside the lane. */
    Edit moveSlot (int i, int cell);
    /** Speed factor: the span becomes the current span x the present speed / factor (rounded), within the lane;
        only growing is tested. */
    Edit setSlotSpeed (int i, float factor, int currentSpan);

    /** Slot `index` may take cells [cell, cell + span) without sharing one with another non-empty slot. */
    bool canPlace (int index, int cell, int span) const;

    /** Milliseconds and samples of one cell (a beat, or its part for finer cells); a tempo or rate that is not
        positive counts as 120 and 44100. */
    static double cellMs (double bpm, int cellsPerBeat = 1) noexcept;
    static double cellSamples (double bpm, double sampleRate, int cellsPerBeat = 1) noexcept;
};

} // namespace tx5
