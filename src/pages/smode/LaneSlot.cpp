/*
 * Turns lanes and their slots into vars and back, and applies the edits that place slots on a
 * lane's cells. Loading replaces each unusable number with a default, so a damaged store still
 * gives a lane within its limits. Generated slots are spread by placeGenerated, while slice
 * refills the lane from copies of its own slots. The edits of single slots share canPlace as their
 * overlap test and run it before they write, so a refused edit leaves the lane as it was. Their
 * Edit result tells the caller whether nothing happened, a slot changed in place or the slot
 * components must be rebuilt.
 */
#include "pages/smode/LaneSlot.h"

#include "core/StoredNumbers.h"
#include "pages/smode/SModeSegmentation.h"
#include "separation/PatternGenerator.h"
#include "separation/SModeSegmentModel.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace tx5
{

namespace
{
/** A slot's gain as the slot menu and the generator give it, within 0..1; any other value plays at 1. */
float storedVelocity (const juce::var& value)
{
    // NaN fails both comparisons below, so it ends at 1 just as -0.5 or 1.5 does. A value out of
    // range is replaced, not clamped: 1.5 and -0.5 both play at full gain.
    const auto v = storedFloat (value, 1.0f);
    return v >= 0.0f && v <= 1.0f ? v : 1.0f;
}
} // namespace

juce::var LaneSlot::toVar() const
{
    // The object is reference counted and the returned var takes it over, so nothing here deletes
    // it.
    auto* o = new juce::DynamicObject();
    o->setProperty ("stemIndex", (int) stemIndex);
    o->setProperty ("segmentIndex", (int) segmentIndex);
    // Going through unsigned char keeps the number within 0..255 even where char is signed;
    // fromVar takes the low byte back.
    o->setProperty ("role", (int) (unsigned char) role);
    o->setProperty ("empty", empty);
    o->setProperty ("velocity", (double) velocity);
    o->setProperty ("pitch", (double) pitch);
    o->setProperty ("reverse", reverse);
    o->setProperty ("probability", (double) probability);
    o->setProperty ("trimStart", (double) trimStart);
    o->setProperty ("trimEnd", (double) trimEnd);
    o->setProperty ("cellSpan", (int) cellSpan);
    o->setProperty ("gridCell", (int) gridCell);
    // The key is "speed" while the field is stretch; fromVar has to use the same key.
    o->setProperty ("speed", (double) stretch);
    return juce::var (o);
}

LaneSlot LaneSlot::fromVar (const juce::var& v)
{
    LaneSlot s;
    if (! v.isObject())
        return s;
    s.stemIndex = storedInt (v["stemIndex"]);
    s.segmentIndex = storedInt (v["segmentIndex"]);
    s.role = (char) storedLowByte (v["role"]);
    s.empty = (bool) v["empty"];
    s.velocity = storedVelocity (v["velocity"]);
    s.pitch = storedFloat (v["pitch"], 0.0f);
    s.reverse = (bool) v["reverse"];
    s.probability = storedFloat (v["probability"], 1.0f);
    s.trimStart = storedFloat (v["trimStart"], 0.0f);
    s.trimEnd = storedFloat (v["trimEnd"], 1.0f);
    // Cells as stored within the longest lane, past a shorter lane's end too (its bars menu leaves them so).
    s.cellSpan = storedIntWithin (v["cellSpan"], 1, SequencerLaneState::maxCells, 1, "[SequencerLane] stored cellSpan");
    // With maxCells at 16 * 4 * 4 = 256, a start is kept within 0..255 and a span within 1..256.
    // Each is tested alone, so start plus span may still pass the lane's end.
    s.gridCell = storedIntWithin (v["gridCell"], 0, SequencerLaneState::maxCells - 1, 0, "[SequencerLane] stored gridCell");
    // Presence is tested first, so a slot stored without a speed keeps the one it was constructed
    // with.
    if (auto* o = v.getDynamicObject(); o != nullptr && o->hasProperty ("speed"))
        s.stretch = storedFloat (v["speed"], 1.0f);
    return s;
}

juce::var SequencerLaneState::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("patternType", patternType);
    o->setProperty ("numBars", numBars);
    o->setProperty ("slotsPerBar", slotsPerBar);
    o->setProperty ("muted", muted);
    o->setProperty ("bpm", laneBpm);
    if (cellsPerBeat != 1)
        o->setProperty ("cellsPerBeat", cellsPerBeat);
    juce::Array<juce::var> list;
    for (const auto& s : slots)
        list.add (s.toVar());
    o->setProperty ("slots", list);
    return juce::var (o);
}

bool SequencerLaneState::fromVar (const juce::var& v)
{
    if (! v.isObject())
        return false;
    // Fallbacks come from a fresh lane and not from the present values, so loading the same var
    // gives the same result whatever the lane held before.
    const SequencerLaneState defaults;
    const auto lastType = (int) PatternGenerator::getPatternTypes().size() - 1;
    patternType = storedIntWithin (v["patternType"], 0, lastType, defaults.patternType, "[SequencerLane] stored patternType");
    numBars = storedIntWithin (v["numBars"], 1, maxBars, defaults.numBars, "[SequencerLane] stored numBars");
    slotsPerBar = storedIntWithin (v["slotsPerBar"], 1, maxSlotsPerBar, defaults.slotsPerBar, "[SequencerLane] stored slotsPerBar");
    muted = (bool) v["muted"];
    laneBpm = storedDouble (v["bpm"], defaults.laneBpm);
    const int storedCellsPerBeat = storedInt (v["cellsPerBeat"]);
    // Only 1, 2 and 4 can come out of the doubling in placeGenerated. A missing key reads as 0 and
    // so becomes 1, which is what toVar relies on when it leaves the key out.
    cellsPerBeat = storedCellsPerBeat == 2 || storedCellsPerBeat == maxCellsPerBeat ? storedCellsPerBeat : 1;
    // Cleared before the list is looked for: an object without a "slots" array gives a lane with
    // no slots, not the old ones.
    slots.clear();
    if (const auto* list = v["slots"].getArray())
    {
        const int count = std::min (list->size(), maxSlots);
        if (list->size() > count)
            juce::Logger::writeToLog ("[SequencerLane] stored slots=" + juce::String (list->size()) + " are more than a lane holds, reading "
                                      + juce::String (count));
        slots.reserve ((size_t) count);
        for (int i = 0; i < count; ++i)
            slots.push_back (LaneSlot::fromVar (list->getReference (i)));
    }
    return true;
}

void SequencerLaneState::placeGenerated (std::vector<PatternSlot> generated)
{
    const int count = (int) generated.size();
    // x8 and x16 make more slots than the lane has beats: the cells become eighths or sixteenths.
    cellsPerBeat = 1;
    // Doubles until the cells suffice or the limit is reached. Four bars are 16 beats: 32 slots
    // give 2 cells per beat, 64 give 4, and 128 stop at 4 with 64 cells. This must come before
    // numCells() is read below, as that depends on cellsPerBeat.
    while (cellsPerBeat < maxCellsPerBeat && numBeats() * cellsPerBeat < count)
        cellsPerBeat *= 2;
    // The division rounds down, so 3 slots on 16 cells get span 5 at cells 0, 5 and 10, and the
    // last cell stays free. The inner test avoids dividing by zero for an empty list, the outer
    // one keeps a span of 1 when slots outnumber cells.
    const int span = std::max (1, numCells() / (count < 2 ? 1 : count));
    slots.clear();
    for (int i = 0; i < count; ++i)
    {
        // Reached when there are more slots than the finest grid has cells: of 128 slots on 64
        // cells, those from index 64 on are dropped. A lane with no bars has no cells and drops
        // them all.
        if (i * span >= numCells())
            break;
        LaneSlot slot (generated[(size_t) i]);
        slot.gridCell = i * span;
        slot.cellSpan = span;
        slots.push_back (slot);
    }
}

void SequencerLaneState::shuffle (const std::vector<SegmentRef>& segments)
{
    placeGenerated (PatternGenerator::generate (segments, (PatternGenerator::PatternType) patternType, std::max (1, numBars),
                                                std::max (1, slotsPerBar)));
}

// Works on copies and swaps the new list in at the end, which keeps the lane untouched on both
// early returns.
bool SequencerLaneState::slice (std::uint32_t seed)
{
    if (numBars <= 0)
        return false;
    std::vector<LaneSlot> sources;
    for (const auto& slot : slots)
        if (! slot.empty)
            sources.push_back (slot);
    if (sources.empty())
        return false;

    // The same seed on the same slots repeats the same result with one standard library. The
    // distributions may differ between libraries, so a seed alone is not a portable record of a
    // pattern.
    std::mt19937 rng (seed);
    // Repeated entries are weights: while at least 4 cells remain, 1 is drawn 3 times in 7, 2
    // twice in 7, and 3 and 4 once in 7 each.
    static constexpr int spans[] = { 1, 1, 1, 2, 2, 3, 4 };
    std::vector<LaneSlot> sliced;
    const int cells = numCells();
    for (int position = 0; position < cells;)
    {
        const int remaining = cells - position;
        std::vector<int> candidates;
        for (int s : spans)
            if (s <= remaining)
                candidates.push_back (s);
        if (candidates.empty())
            candidates.push_back (remaining);
        int span = candidates[std::uniform_int_distribution<size_t> (0, candidates.size() - 1) (rng)];
        // Drawn after the span from the same generator; swapping the two draws would change what a
        // given seed produces.
        auto slot = sources[std::uniform_int_distribution<size_t> (0, sources.size() - 1) (rng)];
        // Takes in a single leftover cell where the span stays at 4 or less: 3 of the last 4 cells
        // becomes 4, 1 of the last 2 becomes 2. With 5 left a span of 4 is kept, so the lane can
        // still end on a slot of one cell.
        if (remaining - span == 1 && remaining <= 4)
            span = remaining;
        // Only the position, span and empty flag are rewritten; pitch, trims, speed and the rest
        // come along from the source slot.
        slot.gridCell = position;
        slot.cellSpan = span;
        slot.empty = false;
        sliced.push_back (slot);
        position += span;
    }
    slots = std::move (sliced);
    return true;
}

std::vector<SegmentRef> SequencerLaneState::collectSegments (const SModeSegmentModel& model,
                                                             const std::vector<bool>& stemEnabled)
{
    std::vector<SegmentRef> refs;
    for (int s = 0; s < (int) model.stems.size(); ++s)
    {
        const auto& stem = model.stems[(size_t) s];
        // The toggle list may be shorter than the stem list; a stem past its end counts as
        // enabled. The null test also guards the dereference of the audio below.
        if ((s < (int) stemEnabled.size() && ! stemEnabled[(size_t) s]) || stem.muted || stem.audio == nullptr)
            continue;
        for (int j = 0; j < (int) stem.segments.size(); ++j)
        {
            const auto& seg = stem.segments[(size_t) j];
            if (seg.endSample <= seg.startSample)
                continue;
            // The reference keeps the segment's index in the model, not its rank among those that
            // passed, so skipped segments don't shift it.
            if (SModeSegmentation::isAudible (*stem.audio, seg.startSample, seg.endSample))
                refs.push_back ({ s, j, seg.endSample - seg.startSample });
        }
    }
    return refs;
}

// Ranges are half open: a slot on cells 4 to 7 doesn't block one that starts at 8. Lane limits are
// not tested here; resizeSlot, moveSlot and setSlotSpeed clamp before they ask. An index of -1
// matches no slot, so all non-empty ones are tested.
bool SequencerLaneState::canPlace (int index, int cell, int span) const
{
    for (int i = 0; i < (int) slots.size(); ++i)
        if (i != index && ! slots[(size_t) i].empty
            && LaneSlot::overlaps (cell, span, slots[(size_t) i].gridCell, slots[(size_t) i].cellSpan))
            return false;
    return true;
}

SequencerLaneState::Edit SequencerLaneState::setSlot (int i, const LaneSlot& slot)
{
    if (i < 0 || i >= (int) slots.size())
        return Edit::none;
    if (slot.empty)
    {
        // Erasing shifts the index of each later slot, hence rebuilt and not changed.
        slots.erase (slots.begin() + i);
        return Edit::rebuilt;
    }
    if (! canPlace (i, slot.gridCell, slot.cellSpan))
        return Edit::none;
    slots[(size_t) i] = slot;
    return Edit::changed;
}

SequencerLaneState::Edit SequencerLaneState::copySlot (const LaneSlot& slot)
{
    if (! canPlace (-1, slot.gridCell, slot.cellSpan))
        return Edit::none;
    slots.push_back (slot);
    return Edit::rebuilt;
}

SequencerLaneState::Edit SequencerLaneState::resizeSlot (int i, int first, int span, float speed, float trimStart,
                                                         float trimEnd)
{
    if (i < 0 || i >= (int) slots.size())
        return Edit::none;
    const int cells = numCells();
    first = juce::jlimit (0, std::max (0, cells - 1), first);
    // Limits the span to what is left after the clamped start: on 16 cells, start 14 with span 5
    // becomes 2. The outer max keeps 1 even for a lane without cells.
    span = span <= 0 ? 1 : std::max (1, std::min (span, cells - first));
    if (! canPlace (i, first, span))
        return Edit::none;
    auto& slot = slots[(size_t) i];
    slot.gridCell = first;
    slot.cellSpan = span;
    slot.stretch = speed;
    slot.trimStart = trimStart;
    slot.trimEnd = trimEnd;
    return Edit::changed;
}

SequencerLaneState::Edit SequencerLaneState::moveSlot (int i, int cell)
{
    if (i < 0 || i >= (int) slots.size())
        return Edit::none;
    auto& slot = slots[(size_t) i];
    // The limit depends on the span: a slot of 4 on 16 cells can start at 12 at the latest, so a
    // drag to 14 lands on 12. If it is there already, the next test reports no change.
    cell = juce::jlimit (0, std::max (0, numCells() - slot.cellSpan), cell);
    if (cell == slot.gridCell || ! canPlace (i, cell, slot.cellSpan))
        return Edit::none;
    slot.gridCell = cell;
    return Edit::changed;
}

SequencerLaneState::Edit SequencerLaneState::setSlotSpeed (int i, float factor, int currentSpan)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative factors.
    if (i < 0 || i >= (int) slots.size() || ! (factor > 0.0f))
        return Edit::none;
    auto& slot = slots[(size_t) i];
    // The factor is a speed, not a change of it: the span at speed 1 (the present span at the present speed)
    // divided by the factor, so "1x" after "2x" gives the slot its cells back.
    const double present = slot.stretch > 0.0f ? (double) slot.stretch : 1.0;
    // A slot of 2 cells at speed 2 set to speed 1 gives 2 * 2 / 1 = 4 cells; set to speed 4 it
    // gives 1.
    const auto n = (int) std::lround ((double) currentSpan * present / factor);
    const int span = n > 0 ? std::max (1, std::min (numCells() - slot.gridCell, n)) : 1;
    // Compared with the slot's own span, not currentSpan: taking fewer cells from the same start
    // cannot cause a new overlap.
    if (span > slot.cellSpan && ! canPlace (i, slot.gridCell, span))
        return Edit::none;
    slot.stretch = factor;
    slot.cellSpan = span;
    return Edit::rebuilt;
}

double SequencerLaneState::cellMs (double bpm, int cellsPerBeat) noexcept
{
    // At 120 a beat lasts 500 ms, and with 4 cells per beat a cell lasts 125 ms.
    return 60000.0 / (bpm > 0.0 ? bpm : 120.0) / std::max (1, cellsPerBeat);
}

double SequencerLaneState::cellSamples (double bpm, double sampleRate, int cellsPerBeat) noexcept
{
    // The result may be fractional: 22050 samples for a beat at 120 and 44100, but 5512.5 for a
    // quarter of it. Adding up rounded cells would drift.
    return 60.0 / (bpm > 0.0 ? bpm : 120.0) * (sampleRate > 0.0 ? sampleRate : 44100.0) / std::max (1, cellsPerBeat);
}

} // namespace tx5
