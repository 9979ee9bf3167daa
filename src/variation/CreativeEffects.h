#pragma once

#include "variation/AudioQualityAnalyzer.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tx5
{

/** The creative engine's effect library. Each effect changes the buffer in place and keeps its channel count
    and length; channels are processed alike and independently. Stateless; any thread. */
class CreativeEffects
{
public:
    static void applyReverse (juce::AudioBuffer<float>& buffer);

    /** One-pole low-pass; the cutoff is limited to 0.5 % .. 49.5 % of the rate. */
    static void applyCreativeFilter (juce::AudioBuffer<float>& buffer, double cutoffHz, double sampleRate);
    static void applyHarmonicDistortion (juce::AudioBuffer<float>& buffer, double amount);

    /** Three voices around a 15 ms delay. */
    static void applySimpleChorus (juce::AudioBuffer<float>& buffer, double rateHz, double depth, double sampleRate);

    /** A 20 ms line read at 10 ms +- depth x 10 ms; depths below 0.01 do nothing. */
    static void applyDelayLineChorus (juce::AudioBuffer<float>& buffer, double rateHz, double depth, double sampleRate);

    /** The delay-line chorus at a depth weighted by the drum type's bands. */
    static void applySpectralChorus (juce::AudioBuffer<float>& buffer, double rateHz, double depth,
                                     DetectedDrumType drumType, double sampleRate);

    /** Twelve feedback combs; a comb whose delay is 0 samples or not shorter than the buffer is skipped. */
    static void applyCombReverb (juce::AudioBuffer<float>& buffer, double size, double mix, double sampleRate);

    /** The comb reverb at a size weighted by the drum type's band decays. */
    static void applyFreqAwareReverb (juce::AudioBuffer<float>& buffer, double size, double mix,
                                      DetectedDrumType drumType, double sampleRate);

    /** Above depth 0.5 the delay turns negative near the end; a read past the dry copy leaves the sample. */
    static void applyPhaser (juce::AudioBuffer<float>& buffer, double rateHz, double depth, double sampleRate);
    static void applyFlanger (juce::AudioBuffer<float>& buffer, double rateHz, double depth, double sampleRate);

    static void applyRingModulation (juce::AudioBuffer<float>& buffer, double frequencyHz, double sampleRate);

    /** A sine of accumulated phase times the signal (not a spectral shift). */
    static void applyFrequencyShifter (juce::AudioBuffer<float>& buffer, double amountHz, double sampleRate);

    /** Mid/side on the first two channels, width limited to 0 .. 2; fewer than two channels do nothing. */
    static void applyStereoWidth (juce::AudioBuffer<float>& buffer, double width);

    /** The last durationSeconds slow down to a stop; buffers under 100 samples do nothing. */
    static void applyTapestop (juce::AudioBuffer<float>& buffer, double intensity, double durationSeconds,
                               double sampleRate);

    /** Keeps segments of rate seconds (0.01 .. 0.5) with gaps so that length (0.05 .. 0.95) of each cycle stays. */
    static void applyStutter (juce::AudioBuffer<float>& buffer, float length, float rate, double sampleRate);

    /** bits limited to 4 .. 16, hold to 1 .. 32 samples. */
    static void applyBitcrush (juce::AudioBuffer<float>& buffer, int bits, int hold);

    /** A bend of amountSemitones over the buffer; under 0.1 semitones does nothing. */
    static void applyPitchBend (juce::AudioBuffer<float>& buffer, float amountSemitones, float curve);

    /** Swaps equal slices at random; slices under 64 samples (or a count under 1) do nothing. */
    static void applySliceShuffle (juce::AudioBuffer<float>& buffer, int sliceCount, float intensity);

    /** Tremolo; depth limited to 0 .. 1. */
    static void applyAmpMod (juce::AudioBuffer<float>& buffer, float rateHz, float depth, double sampleRate);

    /** Band weights of one drum type and their mean. */
    struct BandWeights
    {
        float low = 0.0f;
        float mid = 0.0f;
        float high = 0.0f;

        float mean() const noexcept { return (low + mid + high) * 0.33333334f; }
    };
    static BandWeights chorusWeightsFor (DetectedDrumType drumType);
    static BandWeights reverbDecaysFor (DetectedDrumType drumType);
};

} // namespace tx5
