// The S-Mode page's lane mix: every unmuted lane in one buffer for the page's drag area.

#include "pages/smode/SModePage.h"

#include "separation/SModeService.h"

#include <algorithm>
#include <limits>

namespace tx5
{

std::unique_ptr<juce::AudioBuffer<float>> SModePage::mixLanes (const LaneSource& source,
                                                               const std::vector<SequencerLaneState>& lanes,
                                                               const std::function<void (float)>& progress)
{
    int beats = 0, channels = 2;
    std::int64_t slotCount = 0;
    for (const auto& lane : lanes)
    {
        if (lane.muted)
            continue;
        beats = std::max (beats, lane.numBars * 4);
        slotCount += (std::int64_t) lane.slots.size();
        for (const auto& slot : lane.slots)
            if (! slot.empty && juce::isPositiveAndBelow (slot.stemIndex, (int) source.stems.size())
                && source.stems[(size_t) slot.stemIndex].audio != nullptr)
            {
                channels = source.stems[(size_t) slot.stemIndex].audio->getNumChannels();
                break;
            }
    }
    const double perBeat = source.cellSamples();
    const auto total = (std::int64_t) (beats * perBeat);
    if (beats <= 0 || total < 1 || total > std::numeric_limits<int>::max() || channels < 1)
        return {};
    auto mix = std::make_unique<juce::AudioBuffer<float>> (channels, (int) total);
    mix->clear();

    std::int64_t counter = 0;
    for (const auto& lane : lanes)
    {
        if (lane.muted)
            continue;
        for (const auto& slot : lane.slots)
        {
            ++counter;
            if (slot.empty || ! juce::isPositiveAndBelow (slot.stemIndex, (int) source.stems.size()))
                continue;
            const auto& stem = source.stems[(size_t) slot.stemIndex];
            if (stem.audio == nullptr || ! juce::isPositiveAndBelow (slot.segmentIndex, (int) stem.segments.size()))
                continue;
            const auto [segStart, segEnd] = stem.segments[(size_t) slot.segmentIndex];
            if (segEnd - segStart <= 0)
                continue;

            const std::int64_t length = stem.audio->getNumSamples();
            const auto s0 = juce::jlimit<std::int64_t> (0, length, segStart);
            const auto e0 = juce::jlimit<std::int64_t> (s0, length, segEnd);
            const auto a = s0 + (std::int64_t) ((float) (e0 - s0) * slot.trimStart);
            const auto b = s0 + (std::int64_t) ((float) (e0 - s0) * slot.trimEnd);
            const auto start = a < s0 ? s0 : std::min (e0, a);
            const auto end = std::min (length, b >= start + 1 ? std::min (e0, b) : start + 1);

            const auto destination = (std::int64_t) (slot.gridCell * perBeat);
            const auto span = (std::int64_t) (slot.cellSpan * perBeat);
            const auto n = std::min (span, end - start);
            if (n > 0 && destination >= 0 && destination + n <= total && ! stem.audio->hasBeenCleared())
            {
                const int shared = std::min (channels, stem.audio->getNumChannels());
                for (int ch = 0; ch < shared; ++ch)
                    mix->addFrom (ch, (int) destination, *stem.audio, ch, (int) start, (int) n, slot.velocity);
            }
            if (progress)
                progress ((float) ((double) counter / (double) std::max<std::int64_t> (1, slotCount)));
        }
    }
    return mix;
}

void SModePage::setUpLaneMix()
{
    dragArea_.onCanRender = [this] { return ! lanes_.isEmpty(); };
    dragArea_.onRenderStarting = [this]
    {
        // The render thread reads only this copy, taken on the message thread.
        laneMixLanes_.clear();
        for (int i = 0; i < lanes_.size(); ++i)
        {
            SequencerLaneState lane;
            lane.fromVar (laneRecord (i));
            laneMixLanes_.push_back (std::move (lane));
        }
        const auto* m = model();
        laneMixBound_ = m != nullptr;
        laneMixSource_ = m != nullptr ? LaneSource::fromModel (*m, bpm_) : LaneSource {};
    };
    dragArea_.onRenderPattern = [this] (double& sampleRate, const std::function<void (float)>& progress)
    { return renderAllLanes (sampleRate, progress); };
}

std::unique_ptr<juce::AudioBuffer<float>> SModePage::renderAllLanes (double& sampleRate,
                                                                     const std::function<void (float)>& progress) const
{
    if (! laneMixBound_)
        return {};
    sampleRate = laneMixSource_.sampleRate;
    if (laneMixLanes_.empty())
        return {};
    return mixLanes (laneMixSource_, laneMixLanes_, progress);
}

} // namespace tx5
