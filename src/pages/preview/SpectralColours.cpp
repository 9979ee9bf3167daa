#include "pages/preview/SpectralColours.h"

#include <juce_dsp/juce_dsp.h>

namespace tx5::spectralColours
{

std::array<int, 4> bandStartBins (double sampleRate)
{
    // Single precision, as the colours were tuned with it.
    const float binsPerHz = (float) fftSize / (float) sampleRate;
    return { (int) (binsPerHz * 150.0f), (int) (binsPerHz * 400.0f), (int) (binsPerHz * 1500.0f), (int) (binsPerHz * 4000.0f) };
}

juce::Colour colourForBandEnergies (const std::array<double, 5>& energies, double silenceBelow)
{
    double total = 0.0;
    for (auto e : energies)
        total += e;
    if (total < silenceBelow)
        return silence;

    float red = 0.0f, green = 0.0f, blue = 0.0f;
    for (size_t band = 0; band < energies.size(); ++band)
    {
        const auto weight = (float) (energies[band] / total);
        red += weight * bandColours[band].getFloatRed();
        green += weight * bandColours[band].getFloatGreen();
        blue += weight * bandColours[band].getFloatBlue();
    }
    return juce::Colour::fromFloatRGBA (red, green, blue, 1.0f);
}

std::vector<juce::Colour> analyse (juce::AudioFormatReader& reader, double sliceSeconds)
{
    const double sampleRate = reader.sampleRate;
    const auto total = reader.lengthInSamples;
    const int channels = (int) reader.numChannels;
    if (sampleRate <= 0.0 || channels <= 0 || sliceSeconds <= 0.0)
        return {};

    const double duration = (double) total / sampleRate;
    const auto hop = (juce::int64) (sampleRate * sliceSeconds);
    const int slices = (int) (duration / sliceSeconds) + 1;
    const auto bins = bandStartBins (sampleRate);

    juce::dsp::FFT fft (fftOrder);
    std::vector<float> window ((size_t) fftSize);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) fftSize,
                                                             juce::dsp::WindowingFunction<float>::hann, true);
    juce::AudioBuffer<float> readBuffer (channels, fftSize);
    std::vector<float> work ((size_t) fftSize * 2);

    std::vector<juce::Colour> colours;
    colours.reserve ((size_t) slices);
    for (int s = 0; s < slices; ++s)
    {
        const auto position = (juce::int64) s * hop;
        const auto remaining = total - position;
        const int n = (int) std::min<juce::int64> (remaining, (juce::int64) fftSize);
        if (n < minSliceSamples)
        {
            colours.push_back (colours.empty() ? firstShortSlice : colours.back());
            continue;
        }

        reader.read (&readBuffer, 0, n, position, true, true);
        std::fill (work.begin(), work.end(), 0.0f);
        const float channelGain = 1.0f / (float) channels;
        for (int c = 0; c < channels; ++c)
        {
            const auto* data = readBuffer.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                work[(size_t) i] += data[i] * channelGain;
        }
        for (int i = 0; i < fftSize; ++i)
            work[(size_t) i] *= window[(size_t) i];
        fft.performFrequencyOnlyForwardTransform (work.data());

        std::array<double, 5> energies {};
        for (int k = 1; k < fftSize / 2; ++k)
        {
            const size_t band = k < bins[0] ? 0 : k < bins[1] ? 1 : k < bins[2] ? 2 : k < bins[3] ? 3 : 4;
            energies[band] += (double) work[(size_t) k] * (double) work[(size_t) k];
        }
        colours.push_back (colourForBandEnergies (energies));
    }
    return colours;
}

} // namespace tx5::spectralColours
