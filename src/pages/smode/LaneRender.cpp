/*
 * Turns the slots of sequencer lanes into audio by two routes, both reading a LaneSource copied
 * from the model. One renders a buffer per slot, reverse and pitch included, and orders the
 * buffers by cell with rests between them. The other adds the slots straight into one mix buffer,
 * under rules that set stretching and the treatment of muted lanes. Both find a slot's samples
 * with usedPart, which checks the stem and segment indices and ranges, and write them with
 * addUsedPart, which relies on those checks and adds to what the destination already holds.
 */
#include "pages/smode/LaneRender.h"

#include "separation/SModeSegmentModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tx5
{

namespace
{
constexpr float maxRenderedPitch = 24.0f; // semitones either way
} // namespace

LaneSource LaneSource::fromModel (const SModeSegmentModel& model, double pageBpm)
{
    LaneSource source;
    source.sampleRate = model.sampleRate > 0.0 ? model.sampleRate : 44100.0;
    source.bpm = pageBpm > 0.0 ? pageBpm : 120.0;
    // Stems without audio and segments with odd bounds are copied too, since slots refer to both
    // by index and dropping one would shift the rest. usedPart sorts them out later.
    for (const auto& stem : model.stems)
    {
        Stem copy;
        copy.audio = stem.audio;
        for (const auto& seg : stem.segments)
            copy.segments.emplace_back (seg.startSample, seg.endSample);
        source.stems.push_back (std::move (copy));
    }
    return source;
}

LaneRender::UsedPart LaneRender::usedPart (const LaneSource& source, const LaneSlot& slot)
{
    UsedPart part;
    if (slot.empty || slot.stemIndex < 0 || slot.stemIndex >= (int) source.stems.size())
        return part;
    const auto& stem = source.stems[(size_t) slot.stemIndex];
    if (stem.audio == nullptr || slot.segmentIndex < 0 || slot.segmentIndex >= (int) stem.segments.size())
        return part;
    const auto [start, end] = stem.segments[(size_t) slot.segmentIndex];
    if (end <= start)
        return part;
    const std::int64_t size = stem.audio->getNumSamples();
    // The segment is cut to the audio before the trims apply, so they are fractions of what
    // exists: a segment 0 to 2000 in a stem of 1500 samples with trimEnd 0.5 ends at 750.
    const auto t = juce::jlimit<std::int64_t> (0, size, start);
    const auto u = juce::jlimit<std::int64_t> (0, size, end);
    if (u <= t)
        return part;
    // Trims are fractions of the segment: a stored one past it reads as its edge.
    const auto fraction = [] (float f, float fallback) { return std::isfinite (f) ? juce::jlimit (0.0f, 1.0f, f) : fallback; };
    // With a segment 1000 to 2000 and trims 0.25 and 0.75, w is 1250 and e is 1750, a length of
    // 500. A trim end at or before the trim start still leaves one sample, unless w is already the
    // segment's end. A trim that is not finite falls back to the full segment's edge, as it has no
    // integer value.
    const auto w = juce::jlimit (t, u, t + (std::int64_t) ((double) (u - t) * fraction (slot.trimStart, 0.0f)));
    // A used part never reaches past the segment, so a trim at the very end uses nothing.
    const auto e = std::min (u, std::max (w + 1, t + (std::int64_t) ((double) (u - t) * fraction (slot.trimEnd, 1.0f))));
    part.audio = stem.audio.get();
    part.start = w;
    part.length = e - w;
    return part;
}

// The caller makes sure that destStart + n fits in dest, as nothing here checks it. Only the
// channels both buffers have are written.
void LaneRender::addUsedPart (const UsedPart& part, float speed, juce::AudioBuffer<float>& dest, int destStart, int n,
                              float gain)
{
    if (part.audio == nullptr || part.length < 1 || n < 1 || part.audio->hasBeenCleared())
        return;
    const int channels = std::min (part.audio->getNumChannels(), dest.getNumChannels());
    // Speed only chooses between copying and stretching; the stretch ratio comes from the lengths.
    // A speed of zero or less counts as a plain copy.
    const bool plain = std::abs (speed - 1.0f) <= 0.01f || speed <= 0.0f;
    const auto L = part.length;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* s = part.audio->getReadPointer (ch) + part.start;
        float* d = dest.getWritePointer (ch, destStart);
        if (plain)
        {
            const int count = (int) std::min<std::int64_t> (n, L);
            for (int k = 0; k < count; ++k)
                d[k] += s[k] * gain;
            continue;
        }
        // Spreads the L samples over exactly n. With L 4 and n 8 the step is 0.5, so k = 3 reads
        // at 1.5, halfway between s[1] and s[2]. At k = 7 the position is 3.5 and the neighbour is
        // held at s[3], so no read passes the part.
        const double step = (double) L / (double) n;
        for (int k = 0; k < n; ++k)
        {
            const double p = step * k;
            const auto m = std::min<std::int64_t> (L - 1, (std::int64_t) p);
            const auto frac = (float) (p - (double) m);
            d[k] += ((1.0f - frac) * s[m] + frac * s[std::min<std::int64_t> (L - 1, m + 1)]) * gain;
        }
    }
}

std::shared_ptr<juce::AudioBuffer<float>> LaneRender::renderSlot (const LaneSource& source, const LaneSlot& slot,
                                                                  int cellsPerBeat)
{
    const auto part = usedPart (source, slot);
    if (part.length < 1)
        return {};
    const auto n = (std::int64_t) (slot.cellSpan * source.cellSamples (cellsPerBeat));
    if (n <= 0 || n > std::numeric_limits<int>::max())
        return {};
    // The clear is needed because the samples are added, and because a plain copy shorter than n
    // leaves the tail untouched.
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (part.audio->getNumChannels(), (int) n);
    buffer->clear();
    addUsedPart (part, slot.stretch, *buffer, 0, (int) n, 1.0f);

    // Reversing the whole span moves any silent tail to the front: 600 samples in a span of 1000
    // then sound from 400 to the end.
    if (slot.reverse)
        buffer->reverse (0, buffer->getNumSamples());

    // Lowering lengthens the buffer, which the next step cuts anyway: past two octaves a stored pitch would only
    // size gigabytes, so the render holds it there (the slot keeps its own).
    const auto pitch = juce::jlimit (-maxRenderedPitch, maxRenderedPitch, slot.pitch);
    if (std::abs (pitch) > 0.1f)
    {
        // Resampling changes the length with the pitch: 12 semitones up gives r = 2 and half the
        // samples, 12 down gives r = 0.5 and twice as many. The step's duration in the schedule
        // still comes from its cells.
        const double r = std::pow (2.0, pitch / 12.0);
        const int oldLength = buffer->getNumSamples();
        const auto newLength = (std::int64_t) (oldLength / r);
        // A length of zero or beyond an int keeps the unpitched buffer.
        if (newLength > 0 && newLength <= std::numeric_limits<int>::max())
        {
            auto pitched = std::make_shared<juce::AudioBuffer<float>> (buffer->getNumChannels(), (int) newLength);
            for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
            {
                const float* s = buffer->getReadPointer (ch);
                float* d = pitched->getWritePointer (ch);
                for (int l = 0; l < (int) newLength; ++l)
                {
                    const double p = l * r;
                    const int i = std::min (oldLength - 1, (int) p);
                    const auto frac = (float) (p - i);
                    d[l] = (1.0f - frac) * s[i] + frac * s[std::min (oldLength - 1, i + 1)];
                }
            }
            buffer = std::move (pitched);
        }
    }

    if (std::abs (slot.velocity - 1.0f) > 0.01f)
        buffer->applyGain (slot.velocity);
    return buffer;
}

std::vector<SlotPlay> LaneRender::buildSchedule (const LaneSource& source, const SequencerLaneState& lane)
{
    const double cellMs = source.cellMs (lane.cellsPerBeat);
    std::vector<SlotPlay> items;
    for (int i = 0; i < (int) lane.slots.size(); ++i)
    {
        const auto& slot = lane.slots[(size_t) i];
        if (slot.gridCell >= lane.numCells())
            continue; // past the lane's end, as the drag-out leaves it
        // A slot that renders nothing is left out here, so its cells become part of a rest below.
        if (auto buffer = renderSlot (source, slot, lane.cellsPerBeat))
            items.push_back ({ i, slot.gridCell, std::move (buffer), slot.cellSpan * cellMs });
    }
    std::stable_sort (items.begin(), items.end(), [] (const auto& a, const auto& b) { return a.gridCell < b.gridCell; });

    std::vector<SlotPlay> schedule;
    // g is the cell where the last item ended. Slots at cell 2 with span 2 and at cell 6 with span
    // 1 give a rest of 2 cells, the first slot, a rest of 2 cells from cell 4, then the second
    // slot.
    int g = 0;
    for (auto& item : items)
    {
        if (item.gridCell > g)
            schedule.push_back ({ -1, g, nullptr, (item.gridCell - g) * cellMs });
        g = item.gridCell + lane.slots[(size_t) item.slotIndex].cellSpan;
        schedule.push_back (std::move (item));
    }
    return schedule;
}

namespace
{

/** The channel count of the stem of the lane's first non-empty slot whose stem exists, else fallback. */
int laneChannels (const LaneSource& source, const SequencerLaneState& lane, int fallback)
{
    for (const auto& slot : lane.slots)
        if (! slot.empty && slot.stemIndex >= 0 && slot.stemIndex < (int) source.stems.size()
            && source.stems[(size_t) slot.stemIndex].audio != nullptr)
            return source.stems[(size_t) slot.stemIndex].audio->getNumChannels();
    return fallback;
}

} // namespace

std::unique_ptr<juce::AudioBuffer<float>> LaneRender::mixLanes (const LaneSource& source,
                                                                const std::vector<SequencerLaneState>& lanes,
                                                                const MixRules& rules, int& beats,
                                                                const std::function<void (double)>& progress)
{
    const auto adds = [&rules] (const SequencerLaneState& lane) { return ! (rules.honourMute && lane.muted); };
    beats = 0;
    int channels = 2;
    std::int64_t slotCount = 0;
    for (const auto& lane : lanes)
    {
        // Counts empty slots as well, matching done in the loop below, so progress is a share of
        // all slots in the lanes that add.
        if (adds (lane))
            slotCount += (std::int64_t) lane.slots.size();
        if (! adds (lane) && ! rules.mutedLanesShape)
            continue;
        beats = std::max (beats, lane.numBeats());
        // The count so far is the fallback, so a lane without a usable stem leaves it as it was, 2
        // at the start.
        channels = laneChannels (source, lane, channels);
    }
    // The length is measured in beats, the unit that lanes with different cellsPerBeat have in
    // common.
    const auto total = (std::int64_t) (beats * source.cellSamples());
    if (beats <= 0 || total < 1 || total > std::numeric_limits<int>::max())
        return {};
    auto mix = std::make_unique<juce::AudioBuffer<float>> (channels, (int) total);
    mix->clear();

    std::int64_t done = 0;
    for (const auto& lane : lanes)
    {
        if (! adds (lane))
            continue;
        const double perCell = source.cellSamples (lane.cellsPerBeat);
        for (const auto& slot : lane.slots)
        {
            ++done;
            if (slot.empty)
                continue;
            const auto part = usedPart (source, slot);
            // Each position is worked out from the lane's start, so truncation does not add up: at
            // 5512.5 samples per cell, cell 3 starts at 16537, not at three times 5512.
            const auto dest = (std::int64_t) (slot.gridCell * perCell);
            const auto span = (std::int64_t) (slot.cellSpan * perCell);
            const auto n = rules.stretch ? span : std::min (span, part.length);
            // A slot must fit in the mix whole, otherwise it is left out; this is the bounds check
            // addUsedPart depends on. Passing speed 1 forces the plain copy, with n already cut to
            // the shorter of span and part.
            if (part.length >= 1 && n >= 1 && dest >= 0 && dest + n <= total)
                addUsedPart (part, rules.stretch ? slot.stretch : 1.0f, *mix, (int) dest, (int) n, slot.velocity);
            if (progress)
                progress ((double) done / (double) slotCount);
        }
    }
    return mix;
}

std::unique_ptr<juce::AudioBuffer<float>> LaneRender::renderMix (const LaneSource& source,
                                                                 const std::vector<SequencerLaneState>& lanes, int& beats)
{
    // The rules are given by position: stretch, mutedLanesShape, honourMute.
    return mixLanes (source, lanes, { true, true, true }, beats, {});
}

std::unique_ptr<juce::AudioBuffer<float>> LaneRender::renderLaneMix (const LaneSource& source,
                                                                     const std::vector<SequencerLaneState>& lanes,
                                                                     const std::function<void (double)>& progress)
{
    int beats = 0;
    return mixLanes (source, lanes, { false, false, true }, beats, progress);
}

std::unique_ptr<juce::AudioBuffer<float>> LaneRender::renderLane (const LaneSource& source, const SequencerLaneState& lane,
                                                                  const std::function<void (double)>& progress)
{
    int beats = 0;
    // With honourMute false a muted lane is rendered like any other, and mutedLanesShape then has
    // no effect.
    return mixLanes (source, { lane }, { false, true, false }, beats, progress);
}

} // namespace tx5
