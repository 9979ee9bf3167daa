/*
 * Scores how much a bass stem behaves like long, low notes struck together with the drums, and
 * stores that verdict as JSON in a folder. analyze first rejects missing, unreadable or too short
 * input, then takes three measures: the spectral centroid, the share of bass onsets near a drum
 * onset, and the mean note length. The bass onsets feed both the second and third measures, so
 * they are found before either. computeConfidence blends the measures into one number between 0
 * and 1. The cache methods go through toJson and fromJson, so a field has to be added to both to
 * survive a reload.
 */
#include "analysis/tempo/EightOhEightDetector.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/StoredNumbers.h"
#include "core/UserFile.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <deque>

namespace tx5
{
namespace
{
    constexpr const char* tag = "[EightOhEightDetector]";

    void log (const juce::String& line)
    {
        juce::Logger::writeToLog (line);
    }

    // Gives null when none of the registered formats can read the file, so callers test the
    // pointer before using it.
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        registerBasicFormats (formats);
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> buffer;
        readWholeFile (reader, buffer, DecodeBudget::song(), {});
        return buffer;
    }

    // Largest magnitude over the channels, held for 25 ms: the plain rectified signal of a sustained bass note
    // drops below a tenth of its peak at every zero crossing, which would end every note within a period.
    std::vector<float> peakEnvelope (const juce::AudioBuffer<float>& source, double sampleRate)
    {
        const auto length = (size_t) source.getNumSamples();
        std::vector<float> rectified (length, 0.0f);
        for (int c = 0; c < source.getNumChannels(); ++c)
        {
            const auto* x = source.getReadPointer (c);
            for (size_t i = 0; i < length; ++i)
                rectified[i] = std::max (rectified[i], std::abs (x[i]));
        }

        // At 44100 Hz this is 1102 samples. The lower bound of 1 matters: with 0 the loop below
        // would drop the index it has just pushed and then read the front of an empty deque.
        const auto hold = std::max<size_t> (1, (size_t) (0.025 * sampleRate));
        std::vector<float> envelope (length);
        std::deque<size_t> candidates; // indices of a decreasing run of the last `hold` samples
        for (size_t i = 0; i < length; ++i)
        {
            // A smaller or equal older sample can no longer be the maximum, because the new one is
            // at least as large and stays in the window longer. Each index enters and leaves once,
            // which keeps the whole pass linear in the length.
            while (! candidates.empty() && rectified[candidates.back()] <= rectified[i])
                candidates.pop_back();
            candidates.push_back (i);
            // The window moves by one sample per turn, so at most one index can expire here. The
            // front is then the largest of the last `hold` samples.
            if (candidates.front() + hold <= i)
                candidates.pop_front();
            envelope[i] = rectified[candidates.front()];
        }
        return envelope;
    }

    std::vector<double> toVector (const juce::Array<double>& values)
    {
        return { values.begin(), values.end() };
    }
} // namespace

// Each measure is mapped to 0..1 by a linear ramp between two limits, and the weights add up to 1.
// A centroid of 175 Hz, a kick share of 0.5 and a sustain of 225 ms lie halfway up their ramps, so
// the confidence is 0.5. A centroid of 0 gets the full centroid score, so callers must rule out
// failed measurements first.
float EightOhEightDetector::computeConfidence (float centroidHz, float kickCorrelation, float sustainMs)
{
    const auto centroidScore = centroidHz <= 100.0f ? 1.0f
                             : centroidHz >= 250.0f ? 0.0f
                                                    : 1.0f - (centroidHz - 100.0f) * 0.006666667f;
    const auto kickScore = kickCorrelation >= 0.7f ? 1.0f : kickCorrelation > 0.3f ? (kickCorrelation - 0.3f) * 2.5f : 0.0f;
    const auto sustainScore = sustainMs >= 300.0f ? 1.0f : sustainMs > 150.0f ? (sustainMs - 150.0f) * 0.006666667f : 0.0f;
    const auto confidence = kickScore * 0.35f + centroidScore * 0.40f + sustainScore * 0.25f;
    log (juce::String (tag) + "   sub-scores: cent=" + juce::String (centroidScore, 2) + " kick=" + juce::String (kickScore, 2)
         + " sus=" + juce::String (sustainScore, 2) + " -> confidence=" + juce::String (confidence, 3));
    return confidence;
}

EightOhEightDetector::Result EightOhEightDetector::analyze (const juce::File& bassFile, const juce::File& drumFile) const
{
    log (juce::String (tag) + " === analyze START ===");
    log (juce::String (tag) + "   bass: " + bassFile.getFullPathName());
    log (juce::String (tag) + "   drums: " + drumFile.getFullPathName());

    Result result;
    if (! bassFile.existsAsFile())
    {
        result.error = "bass WAV missing";
        return result;
    }
    if (! drumFile.existsAsFile())
    {
        result.error = "drums WAV missing";
        return result;
    }

    // A bass stem that cannot be measured has no verdict (it would otherwise score as a perfect sub-bass).
    if (const auto reader = openReader (bassFile); reader == nullptr)
        result.error = "bass WAV unreadable";
    else if (reader->lengthInSamples < minimumBassSamples)
        result.error = "bass WAV too short";
    // Both checks above only set the error, so this is the common exit. It leaves valid and
    // analyzed false, like the earlier returns.
    if (result.error.isNotEmpty())
    {
        log (juce::String (tag) + "   " + result.error);
        return result;
    }

    result.centroidHz = computeSpectralCentroidHz (bassFile);
    // Without an onset function both lists are empty, which makes the kick share and the sustain 0
    // and limits the confidence to the centroid's 0.40.
    const auto onsetsOf = [this] (const juce::File& file)
    { return onsetsOfFile_ != nullptr ? toVector (onsetsOfFile_ (file)) : std::vector<double>(); };
    result.bassOnsetsSec = onsetsOf (bassFile);
    const auto drumOnsets = onsetsOf (drumFile);
    result.kickCorrelation = computeKickCorrelation (result.bassOnsetsSec, drumOnsets);
    result.sustainMs = computeAverageSustainMs (bassFile, result.bassOnsetsSec);

    log (juce::String (tag) + "   centroid=" + juce::String (result.centroidHz, 1) + " Hz kickCorr="
         + juce::String (result.kickCorrelation, 3) + " sustain=" + juce::String (result.sustainMs, 1) + " ms");
    result.confidence = computeConfidence (result.centroidHz, result.kickCorrelation, result.sustainMs);
    // Set only once all the measures are in, so a result with an error is not marked valid.
    result.valid = true;
    result.analyzed = true;
    log (juce::String (tag) + " === analyze END ===");
    return result;
}

// Sums magnitudes over all frames before dividing, so loud frames weigh more than quiet ones.
// Frames do not overlap, and a tail shorter than 4096 samples is left out.
float EightOhEightDetector::computeSpectralCentroidHz (const juce::File& bassFile) const
{
    const auto reader = openReader (bassFile);
    if (reader == nullptr)
    {
        log (juce::String (tag) + " ERROR: could not open reader");
        return 0.0f;
    }
    const auto sampleRate = reader->sampleRate;
    const auto source = readAll (*reader);

    juce::AudioBuffer<float> mono (1, source.getNumSamples());
    mono.clear();
    for (int c = 0; c < source.getNumChannels(); ++c)
        mono.addFrom (0, 0, source, c, 0, source.getNumSamples(), 1.0f / (float) source.getNumChannels());

    constexpr int frameSize = 4096;
    // The argument is the order: 2^12 = 4096, so it must change together with frameSize. The
    // transform works in place and needs a buffer of twice the frame size.
    juce::dsp::FFT fft (12);
    std::vector<float> window (frameSize), buffer (2 * frameSize);
    for (int n = 0; n < frameSize; ++n)
        window[(size_t) n] = 0.5f - 0.5f * (float) std::cos (2.0 * juce::MathConstants<double>::pi * n / (frameSize - 1));

    auto weighted = 0.0, total = 0.0;
    int frames = 0;
    const auto* x = mono.getReadPointer (0);
    for (int start = 0; start + frameSize <= mono.getNumSamples(); start += frameSize, ++frames)
    {
        // The previous transform left its output here, so the half beyond the frame has to be
        // cleared as well.
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        for (int n = 0; n < frameSize; ++n)
            buffer[(size_t) n] = x[start + n] * window[(size_t) n];
        fft.performFrequencyOnlyForwardTransform (buffer.data());
        // Bin k stands for k * sampleRate / 4096 Hz; at 44100 Hz bin 10 is about 107.7 Hz.
        for (int k = 0; k < frameSize / 2; ++k)
        {
            const auto magnitude = (double) buffer[(size_t) k];
            weighted += k * sampleRate / frameSize * magnitude;
            total += magnitude;
        }
    }
    log (juce::String (tag) + "   centroid frames=" + juce::String (frames));
    // Silence, or audio shorter than one frame, gives 0 instead of a division by almost nothing.
    return total >= 1e-9 ? (float) (weighted / total) : 0.0f;
}

// Share of bass onsets that have a drum onset close by. Bass at 1.00, 2.00, 3.00 and 4.00 s
// against drums at 1.03, 2.10 and 3.00 s matches twice, giving 0.5. The inner loop stops at the
// first match so that a bass note counts once, while one drum hit may serve several bass notes.
float EightOhEightDetector::computeKickCorrelation (const std::vector<double>& bassOnsetsSec,
                                                    const std::vector<double>& drumOnsetsSec) const
{
    log (juce::String (tag) + "   kick correlation: bass onsets=" + juce::String ((int) bassOnsetsSec.size())
         + " drum onsets=" + juce::String ((int) drumOnsetsSec.size()));
    if (bassOnsetsSec.empty() || drumOnsetsSec.empty())
        return 0.0f;

    // A hair over 50 ms, so a drum onset exactly 50 ms away matches despite the rounding of the subtraction.
    constexpr double window = 0.05 + 1e-9;
    int matches = 0;
    for (auto bass : bassOnsetsSec)
        for (auto drum : drumOnsetsSec)
            if (std::abs (bass - drum) <= window)
            {
                ++matches;
                break;
            }

    const auto share = (float) matches / (float) bassOnsetsSec.size();
    log (juce::String (tag) + "   matched " + juce::String (matches) + "/" + juce::String ((int) bassOnsetsSec.size()) + " ("
         + juce::String (share * 100.0f, 1) + "%)");
    return share;
}

// Measures each note from its onset until the held envelope falls below a tenth of the note's
// peak, or until the next onset. The onsets must ascend, since each entry bounds the one before
// it.
float EightOhEightDetector::computeAverageSustainMs (const juce::File& bassFile, const std::vector<double>& onsets) const
{
    log (juce::String (tag) + "   sustain: onsets=" + juce::String ((int) onsets.size()));
    if (onsets.empty())
        return 0.0f;
    const auto reader = openReader (bassFile);
    if (reader == nullptr)
        return 0.0f;
    const auto sampleRate = reader->sampleRate;
    const auto source = readAll (*reader);
    const auto length = (juce::int64) source.getNumSamples();

    const auto envelope = peakEnvelope (source, sampleRate);

    auto sumMs = 0.0;
    int counted = 0;
    const auto peakWindow = (juce::int64) (0.05 * sampleRate);
    for (size_t i = 0; i < onsets.size(); ++i)
    {
        const auto start = (juce::int64) (onsets[i] * sampleRate);
        const auto next = i + 1 < onsets.size() ? std::min (length, (juce::int64) (onsets[i + 1] * sampleRate)) : length;
        if (start >= length || start < 0)
            continue;

        // The peak is sought in the first 50 ms only, and not past the next onset. Two equal
        // onsets leave an empty window, so the first of them is skipped through its zero peak.
        const auto windowEnd = std::min (next, start + peakWindow);
        auto peak = 0.0f;
        for (auto j = start; j < windowEnd; ++j)
            peak = std::max (peak, envelope[(size_t) j]);
        // A near-silent onset is left out of the average altogether rather than counted as a note
        // of length 0.
        if (peak < 0.0001f)
            continue;

        // A note that does not decay lasts until the next onset or the end of the file. With a
        // peak of 0.5 at 1.0 s and an envelope that drops below 0.05 at 1.4 s, the note adds 400
        // ms.
        auto end = next;
        for (auto j = windowEnd; j < next; ++j)
            if (envelope[(size_t) j] < 0.1f * peak)
            {
                end = j;
                break;
            }
        sumMs += (double) (end - start) * 1000.0 / sampleRate;
        ++counted;
    }
    if (counted == 0)
        return 0.0f;

    const auto average = (float) (sumMs / counted);
    log (juce::String (tag) + "   avg_sustain_ms=" + juce::String (average, 1) + " over " + juce::String (counted) + " onsets");
    return average;
}

juce::var EightOhEightDetector::Result::toJson() const
{
    auto* object = new juce::DynamicObject();
    // The var takes shared ownership of the object at once, so there is no manual delete.
    juce::var json (object);
    object->setProperty ("schema", 1);
    object->setProperty ("analyzed", analyzed);
    object->setProperty ("valid", valid);
    object->setProperty ("confidence", (double) confidence);
    object->setProperty ("centroidHz", (double) centroidHz);
    object->setProperty ("kickCorrelation", (double) kickCorrelation);
    object->setProperty ("sustainMs", (double) sustainMs);
    object->setProperty ("userChoice", userChoice);
    juce::Array<juce::var> onsets;
    for (auto t : bassOnsetsSec)
        onsets.add (t);
    object->setProperty ("bassOnsetsSec", onsets);
    if (error.isNotEmpty())
        object->setProperty ("error", error);
    return json;
}

// Anything but a JSON object gives a default result, and a missing key reads as false, zero or
// empty.
EightOhEightDetector::Result EightOhEightDetector::Result::fromJson (const juce::var& json)
{
    Result result;
    if (json.getDynamicObject() == nullptr)
        return result;
    result.analyzed = (bool) json["analyzed"];
    result.valid = (bool) json["valid"];
    result.confidence = (float) (double) json["confidence"];
    result.centroidHz = (float) (double) json["centroidHz"];
    result.kickCorrelation = (float) (double) json["kickCorrelation"];
    result.sustainMs = (float) (double) json["sustainMs"];
    result.userChoice = storedInt (json["userChoice"]);
    if (const auto* onsets = json["bassOnsetsSec"].getArray())
        for (const auto& t : *onsets)
            result.bassOnsetsSec.push_back ((double) t);
    result.error = json["error"].toString();
    return result;
}

// The folder must already exist; it is not created here.
bool EightOhEightDetector::Result::saveToCacheDir (const juce::File& folder) const
{
    log ("[EightOhEightDetector::Result] saveToCacheDir: " + folder.getFullPathName());
    if (! folder.isDirectory())
    {
        log ("   cache dir is not a directory");
        return false;
    }
    const auto file = folder.getChildFile ("808.json");
    const auto text = juce::JSON::toString (toJson(), true, 15);
    if (! UserFile::write (file, text))
    {
        log ("   failed to write " + file.getFullPathName());
        return false;
    }
    log ("   wrote " + file.getFullPathName() + " (" + juce::String (text.length()) + " chars)");
    return true;
}

// On failure the caller's result is left untouched, since it is assigned only after the JSON
// proved to be an object.
bool EightOhEightDetector::Result::loadFromCacheDir (const juce::File& folder, Result& result)
{
    log ("[EightOhEightDetector::Result] loadFromCacheDir: " + folder.getFullPathName());
    const auto file = folder.getChildFile ("808.json");
    const auto read = UserFile::readJson (file, UserFile::smallFileBytes);
    if (read.outcome == UserFileRead::missing)
    {
        log ("   no cached 808.json (first analysis)");
        return false;
    }
    const auto& json = read.value;
    if (json.getDynamicObject() == nullptr) // arrays also count as objects to JUCE
    {
        log ("   malformed 808.json");
        return false;
    }
    result = fromJson (json);
    log ("   loaded confidence=" + juce::String (result.confidence, 3) + " userChoice=" + juce::String (result.userChoice));
    return true;
}

} // namespace tx5
