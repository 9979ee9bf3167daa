#pragma once

#include "variation/VariationEngineId.h"

#include <juce_graphics/juce_graphics.h>

#include <map>

namespace tx5
{

/** The engine colours, the engine of each sample (by index into the page's file list) and the default
    engine for samples without one. Message thread only. */
class EngineColorManager
{
public:
    EngineColorManager();

    /** The stored engine; a sample without one gets the current default, stored for it. */
    int getEngineForSample (int sampleIndex);
    void setDefaultEngine (int engine);
    void setEngineForSample (int sampleIndex, int engine);
    int getDefaultEngine() const noexcept { return defaultEngine_; }

    /** Forgets every sample's engine; the default stays. */
    void clearSampleEngines();

    /** The table's colour; cyan for an engine without one. */
    juce::Colour getEngineColour (int engine) const;

private:
    std::map<int, juce::Colour> engineColours_;
    std::map<int, int> sampleEngines_;
    int defaultEngine_ = (int) VariationEngineId::dynamic;
};

} // namespace tx5
