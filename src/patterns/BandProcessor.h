#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tx5
{

/** Shapes one separated band for display and audition (trims, transient boost, amplitude floor and ceiling)
    and reduces a buffer to a peak envelope for drawing. Holds no state. Message thread. */
class BandProcessor
{
public:
    /** One band's shaping, as the spectral separate dialog's handles and gates set it. */
    struct BandSettings
    {
        float lowCut = 0.0f;  // high-pass trim as a fraction of the band's width; active above 0.001
        float highCut = 0.0f; // low-pass trim as a fraction of the band's width; active above 0.001
        bool floorEnabled = false;
        float floor = 0.0f; // samples quieter than this are removed; active above 0.001
        bool ceilEnabled = false;
        float ceil = 1.0f;             // samples louder than this are removed; active below 0.999
        float transientBoostDb = 0.0f; // active above 0.1
    };

    BandProcessor();

    /** A shaped copy of the band, whose edges are lowHz and highHz; the band itself is not changed. */
    juce::AudioBuffer<float> processBand (const juce::AudioBuffer<float>& band, double sampleRate, float lowHz,
                                          float highHz, const BandSettings& settings) const;

    /** Second-order filters (Q 0.707, the cutoff kept within 20 Hz .. 0.45 x rate), each channel in place from
        a zero state. */
    static void applyHighPass (juce::AudioBuffer<float>& buffer, float cutoffHz, double sampleRate);
    static void applyLowPass (juce::AudioBuffer<float>& buffer, float cutoffHz, double sampleRate);

    /** numPoints peaks of |x| over all channels, each over an equal stretch (at least one sample), capped at 1;
        0 past the last sample. */
    static std::vector<float> computeEnvelope (const juce::AudioBuffer<float>& buffer, int numPoints);
};

} // namespace tx5
