/*
 * Gives the named measurements of a hit a numeric index, through a table of member pointers and a
 * parallel table of names. Reading, writing and naming share one range check, so an index outside
 * 0 to 12 reads 0, writes nothing and has an empty name.
 */
#include "analysis/classify/DrumFeatures.h"

namespace tx5
{

namespace
{
// Must keep the same order as names below: index 3 reaches transientCentroid here and has to be
// called that there.
constexpr float DrumFeatures::* fields[DrumFeatures::numFeatures] = {
    &DrumFeatures::dominantFrequency, &DrumFeatures::spectralFlatness, &DrumFeatures::attackTimeMs,
    &DrumFeatures::transientCentroid, &DrumFeatures::transientRatio,   &DrumFeatures::spectralRolloff,
    &DrumFeatures::spectralFlux,      &DrumFeatures::zeroCrossingRate, &DrumFeatures::rmsEnergy,
    &DrumFeatures::mfcc1,             &DrumFeatures::mfcc2,            &DrumFeatures::mfcc3,
    &DrumFeatures::mfcc4,
};

constexpr const char* names[DrumFeatures::numFeatures] = {
    "dominantFrequency", "spectralFlatness", "attackTimeMs", "transientCentroid", "transientRatio",
    "spectralRolloff",   "spectralFlux",     "zeroCrossingRate", "rmsEnergy",     "mfcc1",
    "mfcc2",             "mfcc3",            "mfcc4",
};

bool isValidIndex (int index)
{
    return index >= 0 && index < DrumFeatures::numFeatures;
}
} // namespace

float DrumFeatures::get (int index) const
{
    return isValidIndex (index) ? this->*fields[index] : 0.0f;
}

void DrumFeatures::set (int index, float value)
{
    if (isValidIndex (index))
        this->*fields[index] = value;
}

const char* DrumFeatures::getName (int index)
{
    return isValidIndex (index) ? names[index] : "";
}

} // namespace tx5
