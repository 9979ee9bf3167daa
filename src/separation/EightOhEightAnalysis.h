#pragma once

#include "analysis/tempo/EightOhEightDetector.h"

#include <memory>

namespace tx5
{

/** What the separation backend uses of the 808 detector and its "808.json" file, replaceable in tests.
    Called on the backend's thread. */
class EightOhEightAnalysis
{
public:
    using Result = EightOhEightDetector::Result;

    virtual ~EightOhEightAnalysis() = default;

    virtual Result analyze (const juce::File& bassStem, const juce::File& drumStem) = 0;
    virtual bool loadFromCacheDir (const juce::File& folder, Result& result) = 0;
    virtual bool saveToCacheDir (const juce::File& folder, const Result& result) = 0;
};

/** The program's 808 detector. */
std::unique_ptr<EightOhEightAnalysis> makeEightOhEightAnalysis();

} // namespace tx5
