/*
 * Measures one drum hit in three passes: short frame levels locate its loud part, filters give the
 * level of three bands, and a scan over the samples gives peak, decay and crest factor. analyze
 * runs them in that order because classify needs the transient's strong flag and the envelope pass
 * needs its start. Spans handed between the steps are half-open sample ranges. rangeRms and
 * rangePeak are the shared measures and answer 0 for a bad span, so an RMS is tested for 0 before
 * anything is divided by it.
 */
#include "variation/AudioQualityAnalyzer.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tx5
{

namespace
{
constexpr auto tag = "[ANALYZE] [AudioQualityAnalyzer] ";

void log (const juce::String& line)
{
    juce::Logger::writeToLog (juce::String (tag) + line);
}

bool spanIsValid (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    // The end is exclusive, so it may equal the sample count. Requiring from < to also turns away
    // the empty span that would make rangeRms divide by zero.
    return from < to && from >= 0 && to <= buffer.getNumSamples() && buffer.getNumChannels() > 0;
}

// At low rates a 5000 Hz edge reaches Nyquist, where the bilinear designs turn unstable.
double bandEdge (double frequency, double sampleRate)
{
    // At 8000 Hz the limit is 3600, so the 5000 Hz edge moves down to 3600 and the 200 Hz edge
    // stays; at 44100 Hz the limit is 19845 and neither moves.
    return std::min (frequency, 0.45 * sampleRate);
}

using Coefficients = juce::dsp::IIR::Coefficients<float>::Ptr;

// Sum of squares of the channel after the filters in order, each starting from rest.
double filteredEnergy (const float* channel, int n, std::initializer_list<Coefficients> stages,
                       std::vector<float>& scratch)
{
    // Filtering a copy leaves the caller's samples untouched, and assign can reuse the vector's
    // storage from one band and channel to the next.
    scratch.assign (channel, channel + n);
    for (const auto& coefficients : stages)
    {
        // A new filter for each stage begins with zero state, so nothing rings over from the
        // previous band or channel.
        juce::dsp::IIR::Filter<float> filter (coefficients);
        for (auto& x : scratch)
            x = filter.processSample (x);
    }
    double sum = 0.0;
    for (const auto x : scratch)
        sum += (double) x * x;
    return sum;
}
} // namespace

juce::String drumTypeText (DetectedDrumType type)
{
    switch (type)
    {
        case DetectedDrumType::KICK: return "KICK";
        case DetectedDrumType::SNARE: return "SNARE";
        case DetectedDrumType::HI_HAT: return "HI-HAT";
        case DetectedDrumType::TOM: return "TOM";
        case DetectedDrumType::CYMBAL: return "CYMBAL";
        case DetectedDrumType::UNKNOWN: break;
    }
    return "UNKNOWN";
}

juce::String FrequencyProfile::describe() const
{
    return "Frequency: low=" + juce::String (low, 2) + ", mid=" + juce::String (mid, 2) + ", high="
         + juce::String (high, 2) + ", centroid=" + juce::String (centroid, 1) + "Hz" + ", type="
         + drumTypeText (drumType);
}

AudioQualityAnalyzer::Framing AudioQualityAnalyzer::framingFor (double sampleRate)
{
    Framing framing;
    // Windows of 5 ms advance by a quarter of their length: at 44100 Hz that is 220 samples with a
    // hop of 55. The floor of 8 keeps the hop at 2 or more, since a hop of 0 would never end the
    // frame loop in detectTransient.
    framing.window = std::max (8, (int) (sampleRate * 0.005));
    framing.hop = framing.window / 4;
    return framing;
}

float AudioQualityAnalyzer::rangeRms (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    if (! spanIsValid (buffer, from, to))
        return 0.0f;
    double sum = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* data = buffer.getReadPointer (c);
        for (int i = from; i < to; ++i)
            sum += (double) data[i] * data[i];
    }
    // Dividing by samples times channels gives one level for all channels together: one channel at
    // a constant 0.5 beside a silent one gives about 0.354.
    return (float) std::sqrt (sum / ((double) (to - from) * buffer.getNumChannels()));
}

float AudioQualityAnalyzer::rangePeak (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    if (! spanIsValid (buffer, from, to))
        return 0.0f;
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* data = buffer.getReadPointer (c);
        for (int i = from; i < to; ++i)
            peak = std::max (peak, std::abs (data[i]));
    }
    return peak;
}

void AudioQualityAnalyzer::analyze (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                    TransientInfo& transient, FrequencyProfile& frequency, EnvelopeInfo& envelope)
{
    // Decaying filter tails run into denormal floats, which are slow on many processors; these are
    // flushed to zero until the call returns.
    const juce::ScopedNoDenormals noDenormals;
    log ("Starting analysis...");

    detectTransient (buffer, sampleRate, transient);
    log ("Transient: start=" + juce::String (transient.start) + ", end=" + juce::String (transient.end)
         + ", peak=" + juce::String (transient.peak, 3) + ", RMS=" + juce::String (transient.rms, 3)
         + ", strong=" + (transient.strong ? "YES" : "NO"));

    analyzeFrequencyBands (buffer, sampleRate, frequency);
    frequency.drumType = classify (frequency, transient.strong);
    log (frequency.describe());

    analyzeEnvelope (buffer, sampleRate, transient, envelope);
    log ("Envelope: attack=" + juce::String (envelope.attack * 1000.0f, 1) + "ms" + ", decay="
         + juce::String (envelope.decay * 1000.0f, 1) + "ms" + ", crest=" + juce::String (envelope.crest, 2) + "dB");
}

void AudioQualityAnalyzer::detectTransient (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                            TransientInfo& transient)
{
    const auto n = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    if (n == 0 || numChannels == 0)
        return;

    const auto framing = framingFor (sampleRate);
    const auto hop = framing.hop;
    std::vector<float> levels;
    levels.reserve ((size_t) (n / hop + 1));
    // Frames near the end are cut at n and averaged over their own length, so a short frame is not
    // understated.
    for (int s = 0; s < n; s += hop)
    {
        const auto e = std::min (s + framing.window, n);
        double sum = 0.0;
        for (int c = 0; c < numChannels; ++c)
        {
            const auto* data = buffer.getReadPointer (c);
            for (int i = s; i < e; ++i)
                sum += (double) data[i] * data[i];
        }
        levels.push_back ((float) std::sqrt (sum / ((double) (e - s) * numChannels)));
    }

    const auto numFrames = (int) levels.size();
    int peakFrame = 0;
    // The strict comparison keeps the earliest of equally loud frames.
    for (int k = 1; k < numFrames; ++k)
        if (levels[(size_t) k] > levels[(size_t) peakFrame])
            peakFrame = k;
    const auto loudest = levels[(size_t) peakFrame];

    int onsetFrame = 0;
    // The onset is the first frame ahead of the peak above 20 % of its level, so faint noise
    // before the hit is passed over.
    for (int k = 0; k < peakFrame; ++k)
        if (levels[(size_t) k] > 0.2f * loudest)
        {
            onsetFrame = k;
            break;
        }

    // The loud part ends at the first frame below 70 % of the peak, or once it has lasted 30 ms.
    const auto maxSpan = (int) (sampleRate * 0.03);
    // At 44100 Hz the limit is about 1323 samples, so with a hop of 55 the 25th frame after the
    // onset (1375 samples) is the first beyond it. If the frames run out before either test is
    // met, the end stays at the peak frame.
    int endFrame = peakFrame;
    for (int k = peakFrame; k < numFrames; ++k)
        if (levels[(size_t) k] < 0.7f * loudest || (k - onsetFrame) * hop > maxSpan)
        {
            endFrame = k;
            break;
        }

    transient.start = onsetFrame * hop;
    transient.end = std::min (endFrame * hop, n - 1);
    transient.peak = rangePeak (buffer, transient.start, transient.end);
    transient.rms = rangeRms (buffer, transient.start, transient.end);
    // Strong means a peak more than twice the RMS, about 6 dB, in a span under 50 ms. A span whose
    // start equals its end has an RMS of 0 and is therefore never strong.
    transient.strong = transient.rms > 0.0f && transient.peak / transient.rms > 2.0f
                    && (float) (transient.end - transient.start) / (float) sampleRate < 0.05f;
}

void AudioQualityAnalyzer::analyzeFrequencyBands (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                  FrequencyProfile& frequency)
{
    const auto n = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    if (n == 0 || numChannels == 0)
        return;

    using Maker = juce::dsp::IIR::Coefficients<float>;
    const auto lowEdge = (float) bandEdge (200.0, sampleRate);
    const auto highEdge = (float) bandEdge (5000.0, sampleRate);
    // Neighbouring bands share an edge, but the filter slopes overlap, so a tone close to an edge
    // counts in both bands.
    const auto lowPass200 = Maker::makeLowPass (sampleRate, lowEdge);
    const auto highPass200 = Maker::makeHighPass (sampleRate, lowEdge);
    const auto lowPass5000 = Maker::makeLowPass (sampleRate, highEdge);
    const auto highPass5000 = Maker::makeHighPass (sampleRate, highEdge);

    double lowTotal = 0.0, midTotal = 0.0, highTotal = 0.0;
    std::vector<float> scratch;
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* channel = buffer.getReadPointer (c);
        lowTotal += filteredEnergy (channel, n, { lowPass200 }, scratch);
        midTotal += filteredEnergy (channel, n, { highPass200, lowPass5000 }, scratch);
        highTotal += filteredEnergy (channel, n, { highPass5000 }, scratch);
    }

    const auto count = (double) numChannels * n;
    frequency.low = (float) std::sqrt (lowTotal / count);
    frequency.mid = (float) std::sqrt (midTotal / count);
    frequency.high = (float) std::sqrt (highTotal / count);
    const auto total = frequency.low + frequency.mid + frequency.high;
    // This is a level-weighted mean of three fixed frequencies, not a measured spectrum: levels of
    // 0.3, 0.1 and 0.1 give (30 + 250 + 1000) / 0.5 = 2560 Hz.
    if (total > 0.0f)
        frequency.centroid = (100.0f * frequency.low + 2500.0f * frequency.mid + 10000.0f * frequency.high) / total;
}

DetectedDrumType AudioQualityAnalyzer::classify (const FrequencyProfile& frequency, bool strongTransient)
{
    const auto total = frequency.low + frequency.mid + frequency.high;
    // The negated comparison also sends a NaN total to UNKNOWN.
    if (! (total >= 0.001f))
        return DetectedDrumType::UNKNOWN;

    const auto lowShare = frequency.low / total;
    const auto midShare = frequency.mid / total;
    const auto highShare = frequency.high / total;
    // The order of the tests decides overlapping cases. With a strong transient, low, mid and high
    // shares of 0.3, 0.5 and 0.2 fall through to TOM, and 0.2, 0.6 and 0.2 to SNARE. Without one,
    // CYMBAL is the only type that can be found.
    if (lowShare > 0.6f && strongTransient)
        return DetectedDrumType::KICK;
    if (highShare > 0.6f)
        return strongTransient ? DetectedDrumType::HI_HAT : DetectedDrumType::CYMBAL;
    if (midShare > 0.4f && strongTransient)
        return lowShare > 0.25f ? DetectedDrumType::TOM : DetectedDrumType::SNARE;
    return DetectedDrumType::UNKNOWN;
}

void AudioQualityAnalyzer::analyzeEnvelope (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                            const TransientInfo& transient, EnvelopeInfo& envelope)
{
    const auto n = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    envelope.peakIndex = 0;
    float peak = 0.0f;
    // Only a larger magnitude replaces the peak, so the first sample to reach it counts, and on a
    // tie between channels the lower channel wins.
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* data = buffer.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            if (std::abs (data[i]) > peak)
            {
                peak = std::abs (data[i]);
                envelope.peakIndex = i;
            }
    }
    envelope.attack = (float) ((envelope.peakIndex - transient.start) / sampleRate);

    int decayPoint = -1;
    // Searches from the peak for the first sample where even the loudest channel is under 10 % of
    // it, using raw magnitudes without smoothing. In a silent buffer no level is below 0, so the
    // point stays -1.
    for (int i = envelope.peakIndex; i < n && decayPoint < 0; ++i)
    {
        float level = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            level = std::max (level, std::abs (buffer.getSample (c, i)));
        if (level < 0.1f * peak)
            decayPoint = i;
    }
    if (decayPoint >= 0)
    {
        envelope.decay = (float) ((decayPoint - envelope.peakIndex) / sampleRate);
        if (decayPoint < n - 1)
            envelope.sustainRms = rangeRms (buffer, decayPoint, n - 1);
    }
    else
    {
        // The level never fell below 10 %, so the decay is counted up to the last sample and
        // sustainRms is not written.
        envelope.decay = (float) ((n - 1 - envelope.peakIndex) / sampleRate);
    }

    // The whole-buffer RMS leaves out the last sample.
    const auto rms = rangeRms (buffer, 0, n - 1);
    // A peak of 1.0 over an RMS of 0.25 gives about 12 dB.
    if (rms > 0.0f)
        envelope.crest = 20.0f * std::log10 (peak / rms);
}

} // namespace tx5
