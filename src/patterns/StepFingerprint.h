#pragma once

#include "analysis/classify/LabeledHitDB.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <optional>
#include <vector>

namespace tx5
{

/** The six band magnitudes (SUB 20-80 Hz ... AIR 8000-20000 Hz) of up to 2048 samples, Hann-windowed over
    the samples present and zero-padded into one 2048-point FFT: per band the root of the mean squared bin
    magnitude. One object per thread (it keeps its FFT and buffer). */
class BandSpectrum
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;

    BandSpectrum();

    /** length is cut to fftSize; 0 samples give all 0. */
    std::array<float, 6> bandValues (const float* samples, int length, double sampleRate);

private:
    juce::dsp::FFT fft_ { fftOrder };
    std::vector<float> buffer_;
};

/** The audio under one grid step of a loop and the fingerprint the pattern-from-audio window gives it. */
namespace stepFingerprint
{
/** Segments shorter than this give no fingerprint. */
constexpr int minSegmentSamples = 64;

struct Segment
{
    int start = 0;
    int length = 0;
};

/** Step s of stepDuration seconds: its start sample and its length, cut at the end of the source. */
Segment segmentOf (int step, float stepDuration, double sampleRate, int numSamples);

/** The fingerprint of the segment of channel 0: the spectrum of the 2048 samples around its peak (cut at the
    source's edges), each band over the strongest, and six measures of the segment in [0, 1]. Nothing for a
    segment under minSegmentSamples. */
std::optional<HitFingerprint> ofSegment (BandSpectrum& spectrum, const juce::AudioBuffer<float>& source,
                                         double sampleRate, Segment segment);

/** The samples recorded for training at a step: at most 50 ms centred on its start, [start, end). */
juce::Range<int> trainingSlice (float stepStartSeconds, float stepDuration, double sampleRate, int numSamples);
} // namespace stepFingerprint

/** Weighted distance of two fingerprints: bands 1.0, transient 0.5, centroid 0.3, attack 0.8, crest 0.7,
    zero crossings 0.6, decay 0.5, temporal centre 0.4. */
inline float fingerprintDistance (const HitFingerprint& a, const HitFingerprint& b)
{
    return LabeledHitDB::distance (a, b);
}

} // namespace tx5
