#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace tx5
{

/** The step pattern of one band over the bar grid, found from the energy of its channel 0. Pure logic. */
struct BandPatternResult
{
    std::vector<bool> pattern; // one entry per step
    float rms = 0.0f;
    int hitCount = 0;
    bool hasActivity = false;
};

/** Bands 0 and 1 are LOW, band 2 MID, bands 3 and 4 HIGH. */
enum class BandClass
{
    low,
    mid,
    high
};

BandClass bandClassOf (int bandIndex) noexcept;

/** Detects a band's hits: an empty buffer or too little energy gives no hits. */
BandPatternResult detectBandPattern (const juce::AudioBuffer<float>& display, int steps, int bandIndex);

/** "X" and "." with " | " after every 16 steps. */
juce::String patternToString (const std::vector<bool>& pattern);

/** The low and high edge of a band from the four crossovers as they are, unsorted; band 4 ends at half the rate. */
std::pair<float, float> bandEdges (int bandIndex, const std::array<float, 4>& crossovers, double sampleRate) noexcept;

/** Where a press on a waveform box lands, h being the fraction of the box width from its left edge. */
enum class HandleZone
{
    highPass = 1,
    lowPass = 2,
    boost = 3
};

HandleZone handleZoneAt (float h, float hpAmount, float lpAmount) noexcept;

/** A copy for audition, scaled down to a peak of 1 when it goes above it. */
juce::AudioBuffer<float> limitedForAudition (const juce::AudioBuffer<float>& display);

} // namespace tx5
