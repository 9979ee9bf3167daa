#pragma once

#include <array>

namespace tx5
{

/** The 13 measurements of one hit. The field order is the model's feature index and must never change;
    the field names are the keys of the training data file. */
struct DrumFeatures
{
    static constexpr int numFeatures = 13;

    float dominantFrequency = 1000.0f;
    float spectralFlatness = 0.5f;
    float attackTimeMs = 10.0f;
    float transientCentroid = 1000.0f;
    float transientRatio = 0.5f;
    float spectralRolloff = 4000.0f;
    float spectralFlux = 0.0f;
    float zeroCrossingRate = 0.1f;
    float rmsEnergy = 0.1f;
    float mfcc1 = 0.0f;
    float mfcc2 = 0.0f;
    float mfcc3 = 0.0f;
    float mfcc4 = 0.0f;

    /** Feature by index 0 to 12; an index outside gives 0. */
    float get (int index) const;
    void set (int index, float value);

    /** The field name of an index ("dominantFrequency" ... "mfcc4"); empty outside 0 to 12. */
    static const char* getName (int index);
};

} // namespace tx5
