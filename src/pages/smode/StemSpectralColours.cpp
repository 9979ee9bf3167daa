/*
 * Turns a stem's audio into a list of colours along time. Each slice is summed over the channels,
 * windowed and transformed, and its energy is sorted into five frequency bands that
 * colourForBandEnergies mixes into one colour. The work buffers are shared by all slices, so each
 * pass must reset them.
 */
#include "pages/smode/StemSpectralColours.h"

#include "pages/preview/SpectralColours.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace tx5
{

namespace
{
constexpr double slicesPerSecond = 100.0;
constexpr double silentTotal = 1e-10;

// The upper limits are exclusive, so exactly 150 Hz falls into band 1.
size_t bandOfFrequency (double hz)
{
    return hz < 150.0 ? 0 : hz < 400.0 ? 1 : hz < 1500.0 ? 2 : hz < 4000.0 ? 3 : 4;
}
} // namespace

std::vector<juce::Colour> analyseStemColours (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const int channels = audio.getNumChannels();
    const int total = audio.getNumSamples();
    if (sampleRate <= 0.0 || channels <= 0 || total <= 0)
        return {};

    using namespace spectralColours;
    const int hop = std::max (1, (int) (sampleRate / slicesPerSecond));
    // One second at 44100 Hz gives 101 slices; the last starts at the end of the audio, has no
    // samples and becomes silence.
    const int slices = (int) std::floor ((double) total / sampleRate * slicesPerSecond) + 1;
    const double hzPerBin = sampleRate / (double) fftSize;

    juce::dsp::FFT fft (fftOrder);
    // The transform works in place and needs twice fftSize.
    std::vector<float> work ((size_t) fftSize * 2);
    std::vector<float> window ((size_t) fftSize);
    int windowLength = 0;
    std::vector<juce::Colour> colours;
    colours.reserve ((size_t) slices);

    for (int k = 0; k < slices; ++k)
    {
        const auto position = (juce::int64) k * hop;
        const int n = (int) std::min<juce::int64> ((juce::int64) total - position, (juce::int64) fftSize);
        if (n <= 0)
        {
            colours.push_back (silence);
            continue;
        }

        // The last transform left its magnitudes here, and a short slice needs zeros after its
        // samples.
        std::fill (work.begin(), work.end(), 0.0f);
        for (int c = 0; c < channels; ++c)
        {
            const auto* data = audio.getReadPointer (c, (int) position);
            for (int i = 0; i < n; ++i)
                work[(size_t) i] += data[i];
        }
        // Hann over the slice's own length; the channel sum becomes a mean. Only the last slices are short.
        if (n != windowLength)
        {
            windowLength = n;
            const double scale = 1.0 / (double) channels;
            for (int i = 0; i < n; ++i)
                window[(size_t) i] = (float) (0.5 * (1.0 - std::cos (juce::MathConstants<double>::twoPi * i / n)) * scale);
        }
        juce::FloatVectorOperations::multiply (work.data(), window.data(), n);
        fft.performFrequencyOnlyForwardTransform (work.data());

        std::array<double, 5> energies {};
        // Bin 0 is left out, so a constant offset in the audio does not count as bass.
        for (int bin = 1; bin < fftSize / 2; ++bin)
            energies[bandOfFrequency (bin * hzPerBin)] += (double) work[(size_t) bin] * (double) work[(size_t) bin];
        colours.push_back (colourForBandEnergies (energies, silentTotal));
    }
    return colours;
}

} // namespace tx5
