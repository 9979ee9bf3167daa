#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace tx5
{

/** The fields of the 808 detector's verdict that the separation backend reads and writes. */
struct EightOhEightVerdict
{
    float confidence = 0.0f;
    std::vector<double> bassOnsetsSec;
    bool valid = false;
    bool analyzed = false;
    int userChoice = 0; // 1: the user chose to show the 808s
    juce::String error;
};

/** What the separation backend needs of the 808 detector and its "808.json" cache file. Called on the
    backend's thread. */
class EightOhEightAnalysis
{
public:
    virtual ~EightOhEightAnalysis() = default;

    virtual EightOhEightVerdict analyze (const juce::File& bassStem, const juce::File& drumStem) = 0;
    virtual bool loadFromCacheDir (const juce::File& folder, EightOhEightVerdict& verdict) = 0;
    virtual bool saveToCacheDir (const juce::File& folder, const EightOhEightVerdict& verdict) = 0;
};

/** The program's 808 analysis. */
std::unique_ptr<EightOhEightAnalysis> makeEightOhEightAnalysis();

} // namespace tx5
