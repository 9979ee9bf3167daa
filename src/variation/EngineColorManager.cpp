#include "variation/EngineColorManager.h"

namespace tx5
{

EngineColorManager::EngineColorManager()
{
    for (int engine = 0; engine < variationEngineCount(); ++engine)
        engineColours_[engine] = juce::Colour::fromString (variationEngineColourText ((VariationEngineId) engine));
}

int EngineColorManager::getEngineForSample (int sampleIndex)
{
    if (const auto found = sampleEngines_.find (sampleIndex); found != sampleEngines_.end())
        return found->second;
    sampleEngines_[sampleIndex] = defaultEngine_;
    juce::Logger::writeToLog ("[TARGET] [EngineColorManager] Sample " + juce::String (sampleIndex)
                              + " assigned default engine: " + juce::String (defaultEngine_));
    return defaultEngine_;
}

void EngineColorManager::setDefaultEngine (int engine)
{
    defaultEngine_ = engine;
    juce::Logger::writeToLog ("[TARGET] [EngineColorManager] Default engine set to: " + juce::String (engine));
}

void EngineColorManager::setEngineForSample (int sampleIndex, int engine)
{
    sampleEngines_[sampleIndex] = engine;
}

void EngineColorManager::clearSampleEngines()
{
    sampleEngines_.clear();
}

juce::Colour EngineColorManager::getEngineColour (int engine) const
{
    if (const auto found = engineColours_.find (engine); found != engineColours_.end())
        return found->second;
    return juce::Colour (0xff00ffff);
}

} // namespace tx5
