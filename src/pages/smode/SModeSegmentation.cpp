/*
 * Turns times, tempos and audio into sample ranges that include their start and exclude their end.
 * The grid path converts seconds and beats to samples first and then cuts by counting; the
 * transient path cuts a mono signal at its detected onsets. Nothing is kept between calls, so each
 * result depends on the arguments alone.
 */
#include "pages/smode/SModeSegmentation.h"

#include "separation/SpectralFluxDetector.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

std::int64_t SModeSegmentation::offsetSamples (double seconds, double sampleRate)
{
    // 1.5 seconds at 44100 Hz become 66150 samples.
    const auto samples = (std::int64_t) (seconds * sampleRate);
    if (samples < 0)
        return 0;
    return std::min (samples, (std::int64_t) (600.0 * sampleRate));
}

std::int64_t SModeSegmentation::cellLength (double bpm, double beatsPerCell, double sampleRate)
{
    // 120 BPM and one beat at 44100 Hz give 22050 samples. The tempo must not be zero, as it is
    // the divisor.
    return (std::int64_t) (60.0 / bpm * beatsPerCell * sampleRate);
}

std::vector<SModeSegmentation::Range> SModeSegmentation::gridCuts (std::int64_t numSamples, std::int64_t offset,
                                                                   std::int64_t length, bool keepLeadIn)
{
    std::vector<Range> cuts;
    if (numSamples <= 0 || length <= 0)
        return cuts;

    // An offset at or past the end makes start equal numSamples, and the result is then empty.
    auto start = std::min (std::max<std::int64_t> (offset, 0), numSamples);
    if (keepLeadIn && start > 0 && start < numSamples)
        cuts.emplace_back (0, start);
    // With 1000 samples, offset 100 and length 400 the cells are 100-500 and 500-900.
    for (; start + length <= numSamples; start += length)
        cuts.emplace_back (start, start + length);
    // In that example 100 samples remain, which is not more than 400 / 4, so they are dropped;
    // with 1001 samples, 900-1001 would be kept.
    if (numSamples - start > length / 4)
        cuts.emplace_back (start, numSamples);
    return cuts;
}

bool SModeSegmentation::isAudible (const juce::AudioBuffer<float>& audio, std::int64_t start, std::int64_t end)
{
    start = std::max<std::int64_t> (start, 0);
    end = std::min<std::int64_t> (end, audio.getNumSamples());
    if (end <= start || audio.getNumChannels() == 0)
        return false;

    double sum = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const auto* data = audio.getReadPointer (ch);
        for (auto i = start; i < end; ++i)
            sum += (double) data[i] * (double) data[i];
    }
    const auto rms = std::sqrt (sum / (double) ((end - start) * audio.getNumChannels()));
    // Digital silence is ruled out before the logarithm is taken. The limit of -40 dB is an RMS of
    // 0.01.
    return rms > 0.0 && 20.0 * std::log10 (rms) > -40.0;
}

std::vector<float> SModeSegmentation::monoMix (const juce::AudioBuffer<float>& audio)
{
    const int channels = audio.getNumChannels();
    std::vector<float> mono ((size_t) audio.getNumSamples(), 0.0f);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::add (mono.data(), audio.getReadPointer (ch), (int) mono.size());
    // One channel needs no scaling, and with none the division by zero is avoided.
    if (channels > 1)
        juce::FloatVectorOperations::multiply (mono.data(), 1.0f / (float) channels, (int) mono.size());
    return mono;
}

std::vector<SModeSegmentation::Range> SModeSegmentation::transientCuts (const std::vector<float>& mono, double sampleRate)
{
    const auto n = (std::int64_t) mono.size();
    if (n <= 0)
        return {};

    SpectralFluxDetector::Config config; // 1024-point frames, hop 512, 1.5 x median of 11, 256 back, 50 ms
    auto onsets = SpectralFluxDetector (config).detect (mono.data(), (int) n, sampleRate);
    std::sort (onsets.begin(), onsets.end());
    // A repeated onset would give a range of no length.
    onsets.erase (std::unique (onsets.begin(), onsets.end()), onsets.end());
    // Audio before the first onset must belong to a segment too. Onsets 500 and 900 in 1200
    // samples give 0-500, 500-900 and 900-1200.
    if (onsets.empty() || onsets.front() != 0)
        onsets.insert (onsets.begin(), 0);

    std::vector<Range> cuts;
    for (size_t k = 0; k < onsets.size(); ++k)
        cuts.emplace_back (onsets[k], k + 1 < onsets.size() ? onsets[k + 1] : n);
    return cuts;
}

} // namespace tx5
