/*
 * Guesses which drum a sound holds from its dominant frequency, spectral flatness, attack time,
 * spectral centroid and transient ratio. Files and buffers both end up in analyzeMono, which takes
 * the measurements and passes them to decide, a fixed chain of thresholds where the first match
 * wins. Sounds longer than two seconds leave early as long samples, and a file name can settle the
 * type before any audio is read. One spectrum of the analysed samples serves both dominant
 * frequency and flatness, while the centroid needs its own, taken only up to the loudest sample.
 */
#include "analysis/classify/DrumAnalyzer.h"

#include "analysis/classify/HannSpectrum.h"
#include "analysis/classify/MonoFileReader.h"
#include "core/AudioFormats.h"

#include <cmath>

namespace tx5
{

namespace
{
struct TypeLook
{
    const char* name;
    juce::uint32 argb;
};

// The numeric value of a DrumType is the row index, so the rows must stay in the enum's order;
// inserting one in the middle would shift the name and colour of those after it.
constexpr TypeLook typeLooks[] = {
    { "Kick", 0xffff0066 },        { "808/Sub", 0xffff0000 },     { "Kick (Acoustic)", 0xffff3366 },
    { "Impact/Boom", 0xffff6600 }, { "Snare", 0xff00ffff },       { "Snare (Acoustic)", 0xff00ccff },
    { "Clap", 0xff0099ff },        { "Rimshot", 0xff00ffcc },     { "Snap", 0xff66ffff },
    { "Tom", 0xffffff00 },         { "Floor Tom", 0xffffcc00 },   { "Conga/Bongo", 0xffff9900 },
    { "Cowbell", 0xffffee00 },     { "Woodblock", 0xffccaa00 },   { "Percussion", 0xffffdd44 },
    { "HH Closed", 0xff00ff66 },   { "HH Open", 0xff00ff99 },     { "Crash", 0xff66ff00 },
    { "Ride", 0xff99ff33 },        { "Shaker", 0xff00ff00 },      { "Tambourine", 0xff33ff66 },
    { "Long Sample", 0xff666666 }, { "Loop", 0xffffffff },        { "808", 0xffb464dc },
    { "Unknown", 0xff888888 },
};

void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[DrumAnalyzer] " + text);
}

// Used where nothing was measured: the measurement fields keep their defaults.
DrumAnalyzer::Result fixedResult (DrumType type, float confidence)
{
    DrumAnalyzer::Result result;
    result.type = type;
    result.confidence = confidence;
    result.colour = DrumAnalyzer::getTypeColour (type);
    return result;
}

// The strict comparison keeps the first of several equally loud samples. Silence gives index 0 and
// a peak of 0.
int firstLoudestIndex (const float* samples, int numSamples, float& peak)
{
    peak = 0.0f;
    int index = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto level = std::abs (samples[i]);
        if (level > peak)
        {
            peak = level;
            index = i;
        }
    }
    return index;
}

// In these helpers F is the dominant frequency in Hz, S the flatness from 0 to 1, A the attack in
// milliseconds, C the centroid in Hz and T the transient ratio. Attack counts here only for a
// tonal sound that is not too deep: F 90, C 150, S 0.2 gives Kick with A 12 but KickAcoustic with
// A 4. With F 60 the same sound is Sub808.
DrumType kickGroup (float F, float S, float A, float C)
{
    if (F >= 80.0f && C >= 100.0f)
    {
        if (S < 0.25f)
            return A >= 10.0f ? DrumType::Kick : DrumType::KickAcoustic;
        return S < 0.45f ? DrumType::Kick : DrumType::ImpactBoom;
    }
    return S < 0.3f ? DrumType::Sub808 : DrumType::ImpactBoom;
}

DrumType snareChoice (float S)
{
    if (S < 0.45f)
        return DrumType::Clap;
    return S < 0.6f ? DrumType::SnareAcoustic : DrumType::Snare;
}

// Two callers in decide reach this. The one that requires C below 800 and S below 0.45 can never
// get Cowbell or Percussion; those come only from the final fallback.
DrumType tomGroup (float S, float C)
{
    if (S < 0.2f)
        return C > 1200.0f ? DrumType::Cowbell : DrumType::Woodblock;
    if (S < 0.35f)
        return DrumType::CongaBongo;
    if (S < 0.5f)
        return C < 300.0f ? DrumType::FloorTom : DrumType::Tom;
    return DrumType::Percussion;
}

// The transient ratio matters only for S from 0.4 up to 0.55, where it separates an open hi-hat
// from a tambourine.
DrumType cymbalGroup (float S, float C, float T)
{
    if (S < 0.4f)
        return C > 6000.0f ? DrumType::Ride : DrumType::Crash;
    if (S < 0.55f)
        return T > 0.6f ? DrumType::HHOpen : DrumType::Tambourine;
    return S < 0.7f ? DrumType::HHClosed : DrumType::Shaker;
}
} // namespace

DrumAnalyzer::DrumAnalyzer()
{
    registerBasicFormats (formats_);
}

// A value outside the table gives "Unknown" and does not read past its end.
juce::String DrumAnalyzer::getTypeName (DrumType type)
{
    const auto index = static_cast<int> (type);
    return (index >= 0 && index < (int) std::size (typeLooks)) ? typeLooks[index].name : "Unknown";
}

juce::Colour DrumAnalyzer::getTypeColour (DrumType type)
{
    const auto index = static_cast<int> (type);
    return juce::Colour ((index >= 0 && index < (int) std::size (typeLooks)) ? typeLooks[index].argb : 0xff888888);
}

DrumAnalyzer::Result DrumAnalyzer::analyzeFile (const juce::File& file) const
{
    if (! file.existsAsFile())
    {
        log ("File not found: " + file.getFileName());
        return fixedResult (DrumType::Unknown, 0.5f);
    }
    // Tested after the existence check but before decoding, so "808 #3.wav" is classified with
    // full confidence without its audio being opened.
    if (file.getFileName().startsWithIgnoreCase ("808 #"))
    {
        log ("Filename shortcut -> Bass808: " + file.getFileName());
        return fixedResult (DrumType::Bass808, 1.0f);
    }

    MonoFileStart start;
    if (! readMonoFileStart (formats_, file, maxAnalysedSamples, start))
    {
        log ("Could not read: " + file.getFileName());
        return fixedResult (DrumType::Unknown, 0.5f);
    }
    // Uses the length of the whole file, because start.mono holds at most maxAnalysedSamples and
    // would make a long file look short.
    const auto sourceSeconds = start.sampleRate > 0.0 ? (double) start.totalLengthInSamples / start.sampleRate : 0.0;
    return analyzeMono (start.mono, start.sampleRate, sourceSeconds);
}

// The buffer counts as the whole sound, so its own length decides whether it is a long sample.
// Only channel 0 is measured.
DrumAnalyzer::Result DrumAnalyzer::analyze (const juce::AudioBuffer<float>& buffer, double sampleRate) const
{
    const auto seconds = sampleRate > 0.0 ? (double) buffer.getNumSamples() / sampleRate : 0.0;
    return analyzeMono (buffer, sampleRate, seconds);
}

DrumAnalyzer::Result DrumAnalyzer::analyzeMono (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                double sourceSeconds) const
{
    Result result;
    result.colour = juce::Colour (0x00000000);
    const auto n = buffer.getNumSamples();
    // The later divisions need a positive rate and at least one sample, so empty input returns a
    // default result in the colour of Unknown.
    if (n == 0 || buffer.getNumChannels() == 0 || sampleRate <= 0.0)
    {
        result.colour = getTypeColour (DrumType::Unknown);
        return result;
    }

    const auto* x = buffer.getReadPointer (0);
    result.attackTimeMs = computeAttackTime (x, n, sampleRate);
    const auto analysedSeconds = (float) ((double) n / sampleRate);
    // Covers the analysed samples only, so for a file that was cut it is shorter than the duration
    // used for the long-sample test.
    result.durationMs = analysedSeconds * 1000.0f;

    // The whole file decides whether it is a long sample, not only the part that is measured.
    const auto seconds = (float) sourceSeconds;
    const auto isLong = seconds > 2.0f;

    const auto spectrum = detail::computeHannSpectrum (x, n);
    const auto F = detail::dominantFrequencyOf (spectrum, sampleRate);
    result.dominantFrequency = F;
    // The lower edge belongs to the higher band: exactly 250 Hz gives band 1. Only long samples
    // keep this value, as decide sets a band of its own for the others.
    result.band = F < 250.0f ? 0 : F < 800.0f ? 1 : F < 3000.0f ? 2 : 3;

    // Flatness, centroid and transient ratio keep their defaults for a long sample, as they are
    // computed after this return.
    if (isLong)
    {
        result.type = DrumType::LongSample;
        result.colour = getTypeColour (DrumType::LongSample);
        result.confidence = 0.95f;
        log ("Result: LONG SAMPLE (duration=" + juce::String (seconds, 2) + "s, freq=" + juce::String (F, 1)
             + "Hz) -> GRAY");
        return result;
    }

    result.spectralFlatness = detail::spectralFlatnessOf (spectrum, sampleRate);
    result.spectralCentroid = computeSpectralCentroid (x, n, sampleRate);
    result.transientRatio = computeTransientRatio (x, n, sampleRate);

    // Only the four decided fields are copied back, because decide is not given the duration and
    // returns it at its default.
    const auto decided = decide (F, result.spectralFlatness, result.attackTimeMs, result.spectralCentroid,
                                 result.transientRatio);
    result.type = decided.type;
    result.band = decided.band;
    result.colour = decided.colour;
    result.confidence = decided.confidence;
    log ("Result: " + getTypeName (result.type) + " (band=" + juce::String (result.band)
         + ", confidence=" + juce::String (result.confidence, 2) + ")");
    return result;
}

// Works on the five numbers alone, without audio. The type and band come from the first matching
// rule, the confidence from attack, transient ratio and flatness independently of that rule.
DrumAnalyzer::Result DrumAnalyzer::decide (float F, float S, float A, float C, float T)
{
    Result result;
    result.dominantFrequency = F;
    result.spectralFlatness = S;
    result.attackTimeMs = A;
    result.spectralCentroid = C;
    result.transientRatio = T;

    const auto setGroup = [&result] (DrumType type, int band)
    {
        result.type = type;
        result.band = band;
    };

    // The order of the tests matters because their ranges overlap; the last four sort mainly by
    // dominant frequency and catch what the narrower ones let through. For example, A 2, C 8000, S
    // 0.6 fails both kick tests on its centroid, passes the cymbal test because C is above 4000,
    // and becomes HHClosed in band 3.
    if (C < 350.0f && A < 8.0f && (F < 300.0f || S < 0.5f))
        setGroup (kickGroup (F, S, A, C), 0);
    else if (C < 120.0f && F < 100.0f)
        setGroup (kickGroup (F, S, A, C), 0);
    else if (A < 8.0f && (C > 4000.0f || (S > 0.6f && C > 2000.0f)))
        setGroup (cymbalGroup (S, C, T), 3);
    else if (S > 0.7f && A < 5.0f)
        setGroup (DrumType::Shaker, 3);
    else if (C >= 200.0f && C < 2000.0f && A < 8.0f && S > 0.35f && (S > 0.4f || F > 180.0f))
        setGroup (snareChoice (S), 1);
    else if (C >= 80.0f && C < 800.0f && S < 0.45f)
        setGroup (tomGroup (S, C), 2);
    else if (F < 200.0f)
        setGroup (kickGroup (F, S, A, C), 0);
    else if (F < 600.0f)
        setGroup (S >= 0.3f ? snareChoice (S) : (C >= 600.0f ? DrumType::Snap : DrumType::Rimshot), 1);
    else if (F >= 2500.0f)
        setGroup (cymbalGroup (S, C, T), 3);
    else
        setGroup (tomGroup (S, C), 2);

    // An attack from 8 to 20 ms starts at 0.50. A fast, tonal hit with A 3, T 0.8, S 0.1 gets 0.70
    // + 0.15 + 0.10 = 0.95; a slow one with A 25, T 0.2, S 0.5 gets 0.35 - 0.10 = 0.25, raised to
    // the floor of 0.30.
    auto confidence = A < 8.0f ? 0.70f : (A > 20.0f ? 0.35f : 0.50f);
    if (T > 0.6f)
        confidence += 0.15f;
    else if (T < 0.3f)
        confidence -= 0.10f;
    if (S < 0.2f || S > 0.7f)
        confidence += 0.10f;
    result.confidence = juce::jlimit (0.30f, 0.95f, confidence);
    result.colour = getTypeColour (result.type);
    return result;
}

// Measures from the first sample that reaches a tenth of the peak to the first loudest sample. At
// 44100 Hz, an onset at sample 100 and a peak at sample 541 give 441 samples, or 10 ms. Fewer than
// ten samples or a peak below 0.001 give 0.
float DrumAnalyzer::computeAttackTime (const float* samples, int numSamples, double sampleRate)
{
    if (numSamples < 10 || sampleRate <= 0.0)
        return 0.0f;
    float peak = 0.0f;
    const auto peakIndex = firstLoudestIndex (samples, numSamples, peak);
    if (peak < 0.001f)
        return 0.0f;

    int onset = 0;
    for (int i = 0; i < peakIndex; ++i)
    {
        if (std::abs (samples[i]) >= 0.1f * peak)
        {
            onset = i;
            break;
        }
    }
    return (float) ((double) (peakIndex - onset) / sampleRate * 1000.0);
}

// For callers that hold only samples; analyzeMono calls the detail function directly so as not to
// compute the spectrum twice.
float DrumAnalyzer::computeDominantFrequency (const float* samples, int numSamples, double sampleRate)
{
    if (numSamples < 1 || sampleRate <= 0.0)
        return 1000.0f;
    return detail::dominantFrequencyOf (detail::computeHannSpectrum (samples, numSamples), sampleRate);
}

// Finds the strongest bin, leaving out bin 0 so that a constant offset cannot win. With 2048
// points at 48000 Hz, bin 5 gives about 117 Hz. In silence no bin wins, and the resulting 0 Hz is
// raised to 20.
float detail::dominantFrequencyOf (const HannSpectrum& spectrum, double sampleRate)
{
    const auto N = spectrum.fftSize;

    int bestBin = 0;
    float bestMagnitude = 0.0f;
    for (int k = 1; k <= N / 2; ++k)
    {
        const auto magnitude = spectrum.magnitude (k);
        if (magnitude > bestMagnitude)
        {
            bestMagnitude = magnitude;
            bestBin = k;
        }
    }
    const auto frequency = (float) ((double) bestBin * sampleRate / N);
    return juce::jlimit (20.0f, 20000.0f, frequency);
}

float DrumAnalyzer::computeSpectralFlatness (const float* samples, int numSamples, double sampleRate)
{
    if (numSamples < 1 || sampleRate <= 0.0)
        return 0.5f;
    return detail::spectralFlatnessOf (detail::computeHannSpectrum (samples, numSamples), sampleRate);
}

// Divides the geometric mean of the magnitudes by their arithmetic mean: near 1 for noise, near 0
// when a few bins dominate. Magnitudes 1 and 4 give 2 / 2.5 = 0.8.
float detail::spectralFlatnessOf (const HannSpectrum& spectrum, double sampleRate)
{
    const auto N = spectrum.fftSize;
    // With 2048 points at 48000 Hz this gives bins 0 to 682; the loop starts at 1 to leave out the
    // constant part and stops before hi. At low sample rates N / 2 is the limit instead.
    const auto lo = (int) (N * 20.0 / sampleRate);
    const auto hi = (int) (N * 16000.0 / sampleRate);

    double logSum = 0.0;
    double sum = 0.0;
    int kept = 0;
    for (int k = juce::jmax (lo, 1); k < juce::jmin (hi, N / 2); ++k)
    {
        const auto magnitude = spectrum.magnitude (k);
        // The logarithm of zero is minus infinity, and a single empty bin would pull the whole
        // result to 0.
        if (magnitude > 1e-10f)
        {
            // Adding logarithms gives the geometric mean without a product of hundreds of
            // magnitudes, which could overflow or underflow.
            logSum += std::log ((double) magnitude);
            sum += magnitude;
            ++kept;
        }
    }
    if (kept == 0)
        return 0.5f;
    const auto arithmeticMean = sum / kept;
    if (arithmeticMean < 1e-10)
        return 0.5f;
    const auto geometricMean = std::exp (logSum / kept);
    return (float) juce::jlimit (0.0, 1.0, geometricMean / arithmeticMean);
}

float DrumAnalyzer::computeSpectralCentroid (const float* samples, int numSamples, double sampleRate)
{
    if (numSamples < 1 || sampleRate <= 0.0)
        return 1000.0f;
    float peak = 0.0f;
    const auto peakIndex = firstLoudestIndex (samples, numSamples, peak);
    // Stops at the loudest sample and after 30 ms at most, so the centroid describes the attack
    // and not the tail. At 48000 Hz the cap is 1440 samples; a peak at index 500 leaves 501. Below
    // 64 samples, so with a peak at index 62 or earlier, the result is a fixed 1000 Hz.
    const auto length = juce::jmin (numSamples, (int) (0.03 * sampleRate), peakIndex + 1);
    if (length < 64)
        return 1000.0f;

    const auto spectrum = detail::computeHannSpectrum (samples, length);
    const auto N = spectrum.fftSize;
    if (N / 2 <= 1)
        return 1000.0f;

    // Averages the frequencies weighted by magnitude: 3 at 100 Hz and 1 at 500 Hz give 800 / 4 =
    // 200 Hz.
    double weighted = 0.0;
    double total = 0.0;
    for (int k = 1; k < N / 2; ++k)
    {
        const auto magnitude = spectrum.magnitude (k);
        const auto frequency = (float) ((double) k * sampleRate / N);
        weighted += frequency * magnitude;
        total += magnitude;
    }
    if (total < 1e-10)
        return 1000.0f;
    return juce::jlimit (20.0f, 20000.0f, (float) (weighted / total));
}

// Compares the RMS level of the first 20 ms with that of the whole sound. A head at 0.1 against
// 0.4 overall gives 0.25; a head louder than the average is capped at 1. A sound of 20 ms or less
// is all head and gives 1.
float DrumAnalyzer::computeTransientRatio (const float* samples, int numSamples, double sampleRate)
{
    if (numSamples <= 0 || sampleRate <= 0.0)
        return 0.5f;
    const auto head = juce::jmin (numSamples, (int) (0.02 * sampleRate));

    double energyAll = 0.0;
    double energyHead = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto square = (double) samples[i] * samples[i];
        energyAll += square;
        if (i < head)
            energyHead += square;
    }
    const auto rmsAll = std::sqrt (energyAll / numSamples);
    // Silence would make the division below meaningless, so it gets the middle value.
    if (rmsAll < 1e-10)
        return 0.5f;
    const auto ratio = std::sqrt (energyHead / head) / rmsAll;
    // Below 50 Hz the head rounds down to no samples, and 0 / 0 gives NaN, which jlimit would not
    // turn into a usable number.
    if (std::isnan (ratio))
        return 0.0f;
    return (float) juce::jlimit (0.0, 1.0, ratio);
}

} // namespace tx5
