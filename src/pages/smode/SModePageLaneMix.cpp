// The S-Mode page's lane mix: every unmuted lane in one buffer for the page's drag area.

#include "pages/smode/SModePage.h"

#include "separation/SModeService.h"

namespace tx5
{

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
    return LaneRender::renderLaneMix (laneMixSource_, laneMixLanes_, [&progress] (double p)
                                      {
                                          if (progress)
                                              progress ((float) p);
                                      });
}

} // namespace tx5
