/*
 * Gives each short time slice of an audio file a colour that reflects its balance of low and high
 * frequencies. analyse() walks the file once from front to back, mixes the channels to mono in a
 * sliding buffer and runs a windowed FFT per slice. The bins are summed into five bands split at
 * the bins from bandStartBins(), and colourForBandEnergies() blends the band colours by their
 * share. The reader's length may fall during the walk, so it is asked for again at each use.
 */
#include "pages/preview/SpectralColours.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"

#include <juce_dsp/juce_dsp.h>

namespace tx5::spectralColours
{

namespace
{
// Samples of all channels together that one read of the walk takes at most.
constexpr int readBlockFloats = 1 << 16;
} // namespace

std::array<int, 4> bandStartBins (double sampleRate)
{
    // Single precision, as the colours were tuned with it.
    const float binsPerHz = (float) fftSize / (float) sampleRate;
    // The four limits separate five bands. The casts round down, so a band can start slightly
    // below its nominal frequency.
    return { (int) (binsPerHz * 150.0f), (int) (binsPerHz * 400.0f), (int) (binsPerHz * 1500.0f), (int) (binsPerHz * 4000.0f) };
}

juce::Colour colourForBandEnergies (const std::array<double, 5>& energies, double silenceBelow)
{
    double total = 0.0;
    for (auto e : energies)
        total += e;
    // With a positive silenceBelow this also keeps a total of zero out of the division below.
    if (total < silenceBelow)
        return silence;

    float red = 0.0f, green = 0.0f, blue = 0.0f;
    for (size_t band = 0; band < energies.size(); ++band)
    {
        // The weights add up to about 1, so loudness drops out: energies of 3 and 1 in the first
        // two bands blend their colours 75 to 25.
        const auto weight = (float) (energies[band] / total);
        red += weight * bandColours[band].getFloatRed();
        green += weight * bandColours[band].getFloatGreen();
        blue += weight * bandColours[band].getFloatBlue();
    }
    return juce::Colour::fromFloatRGBA (red, green, blue, 1.0f);
}

std::vector<juce::Colour> analyse (juce::AudioFormatReader& reader, double sliceSeconds, const std::function<bool()>& shouldStop)
{
    const double sampleRate = reader.sampleRate;
    const int channels = (int) reader.numChannels;
    const auto hop = (juce::int64) (sampleRate * sliceSeconds);
    if (sampleRate <= 0.0 || channels <= 0 || sliceSeconds <= 0.0 || hop <= 0)
        return {};

    // Asked again before each slice: the length falls where a compressed file's decoder runs out.
    const auto slicesIn = [&] (juce::int64 total) { return (juce::int64) ((double) total / sampleRate / sliceSeconds) + 1; };
    const auto bins = bandStartBins (sampleRate);

    juce::dsp::FFT fft (fftOrder);
    std::vector<float> window ((size_t) fftSize);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) fftSize,
                                                             juce::dsp::WindowingFunction<float>::hann, true);
    // Read in blocks of a bounded size whatever the header's channel count.
    const int blockSamples = juce::jlimit (1, fftSize, readBlockFloats / channels);
    juce::AudioBuffer<float> readBuffer (channels, blockSamples);
    const float channelGain = 1.0f / (float) channels;
    std::vector<float> mixed; // the channels' mix of the samples just before readEnd
    juce::int64 readEnd = 0;
    // JUCE's frequency-only transform works in place and needs twice fftSize floats.
    std::vector<float> work ((size_t) fftSize * 2);

    std::vector<juce::Colour> colours;
    // An unconfirmed length may be far too large, so memory is not set aside for it; the vector
    // then just grows.
    if (! lengthIsUnconfirmed (reader))
        colours.reserve ((size_t) slicesIn (reader.lengthInSamples));
    for (juce::int64 s = 0; s < slicesIn (reader.lengthInSamples); ++s)
    {
        if (shouldStop && shouldStop())
            break;
        const auto position = s * hop;
        // Reads only what this slice still lacks. When slices overlap, the shared samples are
        // already in `mixed` and are not decoded again.
        while (readEnd < juce::jmin (position + fftSize, reader.lengthInSamples))
        {
            const auto n = (int) juce::jmin ((juce::int64) blockSamples, position + fftSize - readEnd, reader.lengthInSamples - readEnd);
            readBlock (reader, readBuffer, 0, n, readEnd);
            for (int i = 0; i < n; ++i)
            {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c)
                    sum += readBuffer.getSample (c, i) * channelGain;
                mixed.push_back (sum);
            }
            readEnd += n;
        }
        // `mixed` covers the file from heldFrom up to readEnd. Dropping what lies before
        // `position` puts the slice's first sample at index 0, which the copy below relies on.
        const auto heldFrom = readEnd - (juce::int64) mixed.size();
        if (position > heldFrom)
            mixed.erase (mixed.begin(), mixed.begin() + (std::ptrdiff_t) juce::jmin (position - heldFrom, (juce::int64) mixed.size()));

        const auto remaining = reader.lengthInSamples - position;
        // The length can have fallen below `position`, making `remaining` negative; such a slice
        // counts as short. The size of `mixed` keeps the copy within the samples really held.
        const int n = (int) juce::jmin (remaining, (juce::int64) fftSize, (juce::int64) mixed.size());
        if (n < minSliceSamples)
        {
            // A short slice repeats its neighbour's colour rather than being skipped, so a
            // colour's index stays the slice's number.
            colours.push_back (colours.empty() ? firstShortSlice : colours.back());
            continue;
        }

        // Clears the previous spectrum and pads a slice shorter than fftSize with zeros.
        std::fill (work.begin(), work.end(), 0.0f);
        std::copy (mixed.begin(), mixed.begin() + n, work.begin());
        for (int i = 0; i < fftSize; ++i)
            work[(size_t) i] *= window[(size_t) i];
        fft.performFrequencyOnlyForwardTransform (work.data());

        std::array<double, 5> energies {};
        // Bin 0 is left out, so a constant offset in the audio does not count as bass. A bin equal
        // to a limit belongs to the higher band: k == bins[0] goes to band 1.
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
