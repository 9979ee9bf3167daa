#pragma once

#include "analysis/classify/DrumCategory.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tx5
{

/** Turns a drum loop into a tempo, a bar count, one step pattern per frequency band and per drum role, and a
    time-sorted list of hits. The loop is split into six bands and onsets are found in each band alone.

    Synchronous, on the caller's thread. One object must not be used by two threads at once (it caches its FFT
    engine): callers make a fresh extractor for every extraction. */
class MultiBandExtractor
{
public:
    static constexpr int numBands = 6;

    struct Config
    {
        int fftSize = 2048;
        int hopSize = 512;
        float threshold = 0.15f;
        float minProminence = 0.1f;
        float minGapMs = 40.0f;
        std::array<float, numBands> bandThresholdScale { 1.2f, 1.1f, 1.0f, 1.0f, 0.8f, 0.7f };
        float minBpm = 60.0f;
        float maxBpm = 200.0f;
        /** Above 0 this tempo is used; otherwise the tempo is estimated. */
        float knownBpm = 0.0f;
        /** Band b spans edge b to edge b + 1 (Hz). */
        std::array<float, numBands + 1> bandEdges { 20.0f, 80.0f, 250.0f, 800.0f, 2500.0f, 8000.0f, 20000.0f };
        float minDurationSec = 0.5f;
    };

    /** One peak of a band's onset envelope. */
    struct BandOnset
    {
        /** The centre of the peak's envelope frame. */
        int samplePosition = 0;
        float strength = 0.0f;
        float prominence = 0.0f;
    };

    struct BandHit
    {
        float timeSec = 0.0f;
        float strength = 0.0f;
    };

    struct ExtractedHit
    {
        float timeSec = 0.0f;
        /** A DrumCategory value: 0, 1 or 2. */
        int category = 0;
        float strength = 0.0f;
        /** The hit's own band holds its strength, the others are 0. */
        std::array<float, numBands> bandEnergies {};
    };

    using Pattern = std::vector<std::uint8_t>;
    using BandPatterns = std::array<Pattern, numBands>;
    using BandHits = std::array<std::vector<BandHit>, numBands>;

    struct Result
    {
        bool success = false;
        juce::String errorMessage;
        float bpm = 0.0f;
        float bpmConfidence = 0.0f;
        float durationSec = 0.0f;
        int bars = 0;
        int gridSteps = 16;
        BandHits bandHits;
        /** Per band, one cell per grid step: 0 when empty, else a velocity of 64 to 127. */
        BandPatterns bandPatterns;
        /** Kick, Snare, Hi-Hat and Perc, one cell per grid step. */
        std::map<DrumCategory, Pattern> categoryPatterns;
        std::vector<ExtractedHit> hits;
        std::array<int, numBands> bandHitCounts {};
        int totalHits = 0;
    };

    MultiBandExtractor();

    /** Reads all samples of the buffer's first two channels; never changes the buffer. A stop flag, when
        given, is looked at between the steps: once set, the extraction ends unsuccessful at the next. */
    Result extract (const juce::AudioBuffer<float>& buffer, double sampleRate, const Config& config,
                    const std::atomic<bool>* stop = nullptr);

    // The steps of extract, public so that each can be checked alone.

    struct BandLimits
    {
        float lowHz = 0.0f;
        float highHz = 0.0f;
    };

    struct TempoEstimate
    {
        float bpm = 0.0f;
        float confidence = 0.0f;
    };

    /** A peak of an onset envelope: its frame, value and prominence. */
    struct EnvelopePeak
    {
        int frame = 0;
        float strength = 0.0f;
        float prominence = 0.0f;
    };

    /** Band b's edges kept below 0.475 times the rate, at least 20 Hz and 10 Hz wide. */
    static BandLimits bandLimits (int band, double sampleRate, const Config& config);

    static std::array<std::vector<float>, numBands> splitIntoBands (const std::vector<float>& mono, double sampleRate,
                                                                   const Config& config);

    /** Two band-pass biquads in series, centred on the geometric mean of the limits. */
    static std::vector<float> filterBand (const std::vector<float>& signal, double sampleRate, BandLimits limits);

    /** Spectral-flux onset envelope, one value per whole frame, normalised to a peak of 1 (empty below 2 frames). */
    std::vector<float> computeSpectralFlux (const std::vector<float>& signal, int fftSize, int hopSize);

    /** Autocorrelation tempo of an envelope with frameRate frames per second; a tempo of 0 when none is found. */
    static TempoEstimate estimateBpm (const std::vector<float>& envelope, double frameRate, float minBpm, float maxBpm);

    /** Onsets of one band signal. Its envelope is taken over the signal with fftSize zeros in front, so an onset
        at the first sample can be found, and each onset is placed at its frame's centre. */
    std::vector<BandOnset> detectBandOnsets (const std::vector<float>& bandSignal, double sampleRate, float peakThreshold,
                                             float prominenceThreshold, const Config& config);

    /** Peaks of frames 2 to count - 3 at or above the threshold, at least gapFrames after the last one kept. */
    static std::vector<EnvelopePeak> findEnvelopePeaks (const std::vector<float>& envelope, float peakThreshold,
                                                        float prominenceThreshold, int gapFrames);

    static float peakProminence (const std::vector<float>& envelope, int index, int window);

    static BandPatterns quantizeBands (const BandHits& bandHits, float durationSec, int gridSteps);

    /** Kick from SUB and LOW, Snare from L-MID and MID, Hi-Hat from HIGH and AIR, Perc empty. */
    static std::map<DrumCategory, Pattern> combineRoles (const BandPatterns& bandPatterns, int gridSteps);

    /** "SUB" ... "AIR"; "???" outside 0 to 5. */
    static juce::String bandName (int band);

    /** The DrumCategory of band b's hits. */
    static DrumCategory bandCategory (int band);

private:
    juce::dsp::FFT& fftFor (int fftSize);

    std::unique_ptr<juce::dsp::FFT> fft_;
    int fftSize_ = 0;
};

} // namespace tx5
