/*
 * Reduces one hit to a DrumFeatures record. extractFromFile reads the start of a file as mono and
 * passes it to extract, which makes one Hann-windowed transform of the hit and gives it to the
 * measures that can share it; the others go back to the samples. The static rolloff and MFCC
 * methods make a transform of their own and then run the same private helpers as extract, so both
 * routes agree. The only state is the format manager, filled in the constructor.
 */
#include "analysis/classify/FeatureExtractor.h"

#include "analysis/classify/DrumAnalyzer.h"
#include "analysis/classify/HannSpectrum.h"
#include "analysis/classify/MonoFileReader.h"
#include "core/AudioFormats.h"

#include <cmath>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[FeatureExtractor] " + text);
}

// The filters need two more edges than there are filters, hence the + 2 and + 1 in mfccOf.
constexpr int numMelFilters = 26;
// The mel value of 20 Hz, computed in single precision.
constexpr float lowestMel = 31.748478f;

// 700 Hz gives 2595 * log10(2), about 781 mel. melToHz is the exact inverse, and mfccOf relies on
// the pair to space its edges evenly in mel.
float hzToMel (float hz)
{
    return 2595.0f * std::log10 (1.0f + hz / 700.0f);
}

float melToHz (float mel)
{
    return 700.0f * (std::pow (10.0f, mel / 2595.0f) - 1.0f);
}
} // namespace

FeatureExtractor::FeatureExtractor()
{
    registerBasicFormats (formats_);
}

DrumFeatures FeatureExtractor::extractFromFile (const juce::File& file) const
{
    if (! file.existsAsFile())
    {
        log ("File not found: " + file.getFileName());
        return {};
    }
    MonoFileStart start;
    if (! readMonoFileStart (formats_, file, DrumAnalyzer::maxAnalysedSamples, start))
    {
        log ("Could not read: " + file.getFileName());
        return {};
    }
    return extract (start.mono, start.sampleRate);
}

DrumFeatures FeatureExtractor::extract (const juce::AudioBuffer<float>& buffer, double sampleRate) const
{
    DrumFeatures features;
    const auto n = buffer.getNumSamples();
    // The transform needs at least one sample and the measures divide by the sample rate, so such
    // input leaves with default features.
    if (n == 0 || buffer.getNumChannels() == 0 || sampleRate <= 0.0)
        return features;

    log ("=== EXTRACTING FEATURES ===");
    log ("  samples: " + juce::String (n) + ", sampleRate: " + juce::String (sampleRate));

    const auto* x = buffer.getReadPointer (0);
    // The four whole-hit spectral measures share one transform.
    const auto spectrum = detail::computeHannSpectrum (x, n);
    features.dominantFrequency = detail::dominantFrequencyOf (spectrum, sampleRate);
    features.spectralFlatness = detail::spectralFlatnessOf (spectrum, sampleRate);
    features.attackTimeMs = DrumAnalyzer::computeAttackTime (x, n, sampleRate);
    features.transientCentroid = DrumAnalyzer::computeSpectralCentroid (x, n, sampleRate);
    features.transientRatio = DrumAnalyzer::computeTransientRatio (x, n, sampleRate);
    features.spectralRolloff = rolloffOf (spectrum, sampleRate, 0.85f);
    features.spectralFlux = computeSpectralFlux (x, n, sampleRate);
    features.zeroCrossingRate = computeZeroCrossingRate (x, n);
    features.rmsEnergy = computeRMS (x, n);
    const auto mfcc = mfccOf (spectrum, sampleRate);
    features.mfcc1 = mfcc[0];
    features.mfcc2 = mfcc[1];
    features.mfcc3 = mfcc[2];
    features.mfcc4 = mfcc[3];

    log ("  domFreq=" + juce::String (features.dominantFrequency, 1) + " flatness="
         + juce::String (features.spectralFlatness, 3) + " attack=" + juce::String (features.attackTimeMs, 1) + "ms");
    log ("  rolloff=" + juce::String (features.spectralRolloff, 1) + " flux=" + juce::String (features.spectralFlux, 4)
         + " zcr=" + juce::String (features.zeroCrossingRate, 4));
    log ("=== EXTRACTION COMPLETE ===");
    return features;
}

// Too little input gives 4000 Hz, the same answer rolloffOf gives for silence.
float FeatureExtractor::computeSpectralRolloff (const float* samples, int numSamples, double sampleRate, float fraction)
{
    if (numSamples < 1 || sampleRate <= 0.0)
        return 4000.0f;
    return rolloffOf (detail::computeHannSpectrum (samples, numSamples), sampleRate, fraction);
}

// Adds up bin powers until the wanted share is reached and returns the frequency of that bin. With
// N = 8, a rate of 8000 Hz, powers 1, 2, 1 in bins 1 to 3 and a fraction of 0.85, the target is
// 3.4; the running sum goes 1, 3, 4, so bin 3 answers with 3000 Hz.
float FeatureExtractor::rolloffOf (const detail::HannSpectrum& spectrum, double sampleRate, float fraction)
{
    const auto N = spectrum.fftSize;

    // Bin 0 is left out so that a constant offset in the samples cannot pull the result down. The
    // second loop must cover the same bins, or the running sum would not match this total.
    double total = 0.0;
    for (int k = 1; k < N / 2; ++k)
        total += spectrum.power (k);
    // An N of 1 or 2 has no bin between 0 and N/2, and a nearly silent hit has no meaningful share
    // to look for.
    if (N / 2 < 2 || total < 1e-10)
        return 4000.0f;

    const auto target = (double) fraction * total;
    double running = 0.0;
    for (int k = 1; k < N / 2; ++k)
    {
        running += spectrum.power (k);
        if (running >= target)
        {
            const auto frequency = (float) ((double) k * sampleRate / N);
            return frequency < 20.0f ? 20.0f : juce::jmin (frequency, 20000.0f);
        }
    }
    // Reached when the running sum never meets the target, for example with a fraction well above
    // 1.
    return 20000.0f;
}

std::vector<float> FeatureExtractor::computeMagnitudeSpectrum (const float* samples, int numSamples)
{
    const auto spectrum = detail::computeHannSpectrum (samples, numSamples);
    // One sample gives N = 1 and so an empty vector, since N/2 is 0.
    std::vector<float> magnitudes ((size_t) (spectrum.fftSize / 2));
    for (int k = 0; k < (int) magnitudes.size(); ++k)
        magnitudes[(size_t) k] = spectrum.magnitude (k);
    return magnitudes;
}

float FeatureExtractor::computeSpectralFlux (const float* samples, int numSamples, double sampleRate)
{
    // Both halves must have the same length to get the same bins. With 129 samples each half has
    // 64 and the last sample is unused; below 128 samples the flux is 0.
    const auto half = numSamples / 2;
    if (numSamples < 1 || sampleRate <= 0.0 || half < 64)
        return 0.0f;

    const auto first = computeMagnitudeSpectrum (samples, half);
    const auto second = computeMagnitudeSpectrum (samples + half, half);
    const auto bins = juce::jmin (first.size(), second.size());
    if (bins == 0)
        return 0.0f;

    float sum = 0.0f;
    for (size_t k = 0; k < bins; ++k)
    {
        // Only bins that grow count, yet the sum is divided by the number of all bins. Differences
        // of 0.2 and -0.5 over two bins give 0.04 / 2 = 0.02.
        const auto rise = second[k] - first[k];
        if (rise > 0.0f)
            sum += rise * rise;
    }
    return sum / (float) bins;
}

// Share of neighbouring pairs whose signs differ. Zero counts as positive, so -1, 0, 1 has one
// crossing in two pairs and gives 0.5.
float FeatureExtractor::computeZeroCrossingRate (const float* samples, int numSamples)
{
    if (numSamples < 2)
        return 0.0f;
    int crossings = 0;
    for (int i = 1; i < numSamples; ++i)
        if ((samples[i - 1] < 0.0f) != (samples[i] < 0.0f))
            ++crossings;
    return (float) crossings / (float) (numSamples - 1);
}

float FeatureExtractor::computeRMS (const float* samples, int numSamples)
{
    if (numSamples < 1)
        return 0.0f;
    // Summed in double so that small squares are not lost against a large running total in a long
    // hit.
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += samples[i] * samples[i];
    return std::sqrt ((float) (sum / numSamples));
}

std::array<float, 4> FeatureExtractor::computeMFCC (const float* samples, int numSamples, double sampleRate)
{
    if (numSamples < 1 || sampleRate <= 0.0)
        return {};
    return mfccOf (detail::computeHannSpectrum (samples, numSamples), sampleRate);
}

// Pools the power spectrum into triangular mel filters, takes the logarithm of each and projects
// the 26 values onto four cosines. The results are plain sums without any normalising factor.
std::array<float, 4> FeatureExtractor::mfccOf (const detail::HannSpectrum& spectrum, double sampleRate)
{
    std::array<float, 4> coefficients {};
    const auto N = spectrum.fftSize;
    const auto halfN = N / 2;
    std::vector<float> power ((size_t) halfN);
    for (int k = 0; k < halfN; ++k)
        power[(size_t) k] = spectrum.power (k) / (float) N;

    // At 44100 Hz the limit is 8000 Hz; at 8000 Hz it is half the rate, 4000 Hz, as there is
    // nothing above that to measure.
    const auto highestHz = juce::jmin ((float) (sampleRate / 2.0), 8000.0f);
    const auto highestMel = hzToMel (highestHz);
    // Filter m rises from edge m to m + 1 and falls to m + 2, so neighbouring filters overlap.
    std::array<int, numMelFilters + 2> edges {};
    for (int i = 0; i < numMelFilters + 2; ++i)
    {
        const auto mel = lowestMel + (float) i * (highestMel - lowestMel) / (float) (numMelFilters + 1);
        // Rounded down to a bin: with N = 1024 at 44100 Hz the lowest edge, 20 Hz, lies at 0.46
        // and becomes bin 0.
        edges[(size_t) i] = (int) ((double) (melToHz (mel) * (float) N) / sampleRate);
    }

    std::array<float, numMelFilters> logEnergies {};
    for (int m = 0; m < numMelFilters; ++m)
    {
        const auto left = edges[(size_t) m];
        const auto centre = edges[(size_t) m + 1];
        const auto right = edges[(size_t) m + 2];
        float energy = 0.0f;
        // In short transforms several edges can fall on the same bin. The loop then does not run,
        // which also keeps its division by centre - left from dividing by zero; the falling side
        // works alike. The halfN bound is needed because the top edge can reach halfN, one past
        // the last power.
        for (int k = left; k < centre && k < halfN; ++k)
            energy += power[(size_t) k] * (float) (k - left) / (float) (centre - left);
        for (int k = centre; k < right && k < halfN; ++k)
            energy += power[(size_t) k] * (float) (right - k) / (float) (right - centre);
        // The small addend keeps the logarithm finite for a filter without energy, at about -23.
        logEnergies[(size_t) m] = std::log (energy + 1e-10f);
    }

    // Starts at 1 because coefficient 0 would be the plain sum of the log energies, which mostly
    // follows loudness. The other cosines sum to zero over the filters, so a value common to all
    // of them cancels.
    for (int j = 1; j <= 4; ++j)
    {
        float sum = 0.0f;
        for (int m = 0; m < numMelFilters; ++m)
            sum += logEnergies[(size_t) m]
                   * std::cos (juce::MathConstants<float>::pi / (float) numMelFilters * (float) j * ((float) m + 0.5f));
        coefficients[(size_t) (j - 1)] = sum;
    }
    return coefficients;
}

} // namespace tx5
