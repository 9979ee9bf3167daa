#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace tx5
{

/** The drum types of the rule-based analyser. Loop (22) only names and colours; no rule yields it. */
enum class DrumType : std::int32_t
{
    Kick = 0,
    Sub808 = 1,
    KickAcoustic = 2,
    ImpactBoom = 3,
    Snare = 4,
    SnareAcoustic = 5,
    Clap = 6,
    Rimshot = 7,
    Snap = 8,
    Tom = 9,
    FloorTom = 10,
    CongaBongo = 11,
    Cowbell = 12,
    Woodblock = 13,
    Percussion = 14,
    HHClosed = 15,
    HHOpen = 16,
    Crash = 17,
    Ride = 18,
    Shaker = 19,
    Tambourine = 20,
    LongSample = 21,
    Loop = 22,
    Bass808 = 23,
    Unknown = 24
};

/** Names a drum one-shot without training: seven measures and a fixed decision tree. Stateless apart from
    its format manager, so one analyser serves several threads. */
class DrumAnalyzer
{
public:
    struct Result
    {
        float dominantFrequency = 1000.0f;
        int band = 2; // 0 kick family, 1 snare, 2 tom and percussion, 3 hi-hat and cymbal
        DrumType type = DrumType::Unknown;
        float spectralFlatness = 0.5f;
        float attackTimeMs = 10.0f;
        float durationMs = 100.0f; // of the analysed part
        float spectralCentroid = 1000.0f;
        float transientRatio = 0.5f;
        float confidence = 0.5f;
        juce::Colour colour;
    };

    DrumAnalyzer();

    /** Reads at most the first 131072 samples as mono; a file longer than 2 s in full is a long sample. */
    Result analyzeFile (const juce::File& file) const;

    /** Classifies channel 0 of the buffer. */
    Result analyze (const juce::AudioBuffer<float>& buffer, double sampleRate) const;

    /** The decision tree and confidence for given measures (frequency F, flatness S, attack A in ms,
        centroid C, transient ratio T); sets type, band, colour and confidence. */
    static Result decide (float dominantFrequency, float flatness, float attackMs, float centroid, float transientRatio);

    static juce::String getTypeName (DrumType type);
    static juce::Colour getTypeColour (DrumType type);

    static float computeAttackTime (const float* samples, int numSamples, double sampleRate);
    static float computeDominantFrequency (const float* samples, int numSamples, double sampleRate);
    static float computeSpectralFlatness (const float* samples, int numSamples, double sampleRate);
    /** Centroid of the attack: up to the peak and at most 30 ms. */
    static float computeSpectralCentroid (const float* samples, int numSamples, double sampleRate);
    /** RMS of the first 20 ms over RMS of the whole, 0 to 1. */
    static float computeTransientRatio (const float* samples, int numSamples, double sampleRate);

    static constexpr int maxAnalysedSamples = 131072;

private:
    Result analyzeMono (const juce::AudioBuffer<float>& buffer, double sampleRate, double sourceSeconds) const;

    mutable juce::AudioFormatManager formats_;
};

} // namespace tx5
