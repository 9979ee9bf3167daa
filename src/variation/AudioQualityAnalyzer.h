#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace tx5
{

/** The attack of a hit: [start, end) spans its loud part. */
struct TransientInfo
{
    std::int32_t start = 0;
    std::int32_t end = 0;
    float peak = 0.0f;
    float rms = 0.0f;
    bool strong = false;
};

/** Not the classifier's drum category: the coarse type the variation engines tune their ranges by. */
enum class DetectedDrumType : std::int32_t
{
    UNKNOWN = 0,
    KICK = 1,
    SNARE = 2,
    HI_HAT = 3,
    TOM = 4,
    CYMBAL = 5
};

/** "KICK", "HI-HAT", ...; "UNKNOWN" for any value outside the enumeration. */
juce::String drumTypeText (DetectedDrumType type);

/** Band levels (RMS after the band's filters) with a rough spectral centre in Hz. */
struct FrequencyProfile
{
    float low = 0.0f;
    float mid = 0.0f;
    float high = 0.0f;
    float centroid = 0.0f;
    DetectedDrumType drumType = DetectedDrumType::UNKNOWN;

    juce::String describe() const;
};

/** Envelope of the whole hit; times in seconds, crest in dB. */
struct EnvelopeInfo
{
    std::int32_t peakIndex = 0;
    float attack = 0.0f;
    float decay = 0.0f;
    float sustainRms = 0.0f;
    float crest = 0.0f;
};

/** Measures one target hit for the variation engines. Stateless; writes into records the caller owns, and a
    field that a step does not reach keeps its earlier value. Any thread. */
class AudioQualityAnalyzer
{
public:
    static void analyze (const juce::AudioBuffer<float>& buffer, double sampleRate, TransientInfo& transient,
                         FrequencyProfile& frequency, EnvelopeInfo& envelope);

    static void detectTransient (const juce::AudioBuffer<float>& buffer, double sampleRate, TransientInfo& transient);
    static void analyzeFrequencyBands (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                       FrequencyProfile& frequency);
    static void analyzeEnvelope (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                 const TransientInfo& transient, EnvelopeInfo& envelope);

    /** The drum type by the band shares and the transient's strong flag. */
    static DetectedDrumType classify (const FrequencyProfile& frequency, bool strongTransient);

    /** RMS and peak over all channels of [from, to); 0 for an empty or out-of-range span or no channel. */
    static float rangeRms (const juce::AudioBuffer<float>& buffer, int from, int to);
    static float rangePeak (const juce::AudioBuffer<float>& buffer, int from, int to);

    /** Window and hop of the transient frames at a sample rate. */
    struct Framing
    {
        int window = 8;
        int hop = 2;
    };
    static Framing framingFor (double sampleRate);
};

} // namespace tx5
