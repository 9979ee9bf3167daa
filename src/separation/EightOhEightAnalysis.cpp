/*
 * Implements the analysis interface with EightOhEightDetector, giving it DrumSliceService's onset
 * detection with default options, and passes cache reads and writes to the detector's own result
 * type.
 */
#include "separation/EightOhEightAnalysis.h"

#include "audio/DrumSliceService.h"

namespace tx5
{

namespace
{
class DetectorAnalysis final : public EightOhEightAnalysis
{
public:
    Result analyze (const juce::File& bassStem, const juce::File& drumStem) override
    {
        // The detector gets its onset finder as a function; a new one is built per call, so this
        // class holds no state between stems.
        const EightOhEightDetector detector ([] (const juce::File& file)
                                             { return DrumSliceService::detectOnsetsForFile (file, DrumSliceOptions()); });
        return detector.analyze (bassStem, drumStem);
    }

    bool loadFromCacheDir (const juce::File& folder, Result& result) override
    {
        return Result::loadFromCacheDir (folder, result);
    }

    bool saveToCacheDir (const juce::File& folder, const Result& result) override
    {
        return result.saveToCacheDir (folder);
    }
};
} // namespace

std::unique_ptr<EightOhEightAnalysis> makeEightOhEightAnalysis()
{
    return std::make_unique<DetectorAnalysis>();
}

} // namespace tx5
