#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>
#include <vector>

namespace tx5
{

/** The preview page's waveform colours: one colour per slice of audio, from red (bass) through yellow
    to cyan (bright), by the share of spectral energy in five bands. Any thread; no state. */
namespace spectralColours
{
constexpr int fftOrder = 11;
constexpr int fftSize = 1 << fftOrder;
constexpr int minSliceSamples = 512;

const juce::Colour silence { 0xff555555 };
const juce::Colour firstShortSlice { 0xffffee00 };
const std::array<juce::Colour, 5> bandColours { juce::Colour (0xffff2222), juce::Colour (0xffff6600), juce::Colour (0xffffee00),
                                               juce::Colour (0xff44ff66), juce::Colour (0xff00ddff) };

/** First bins of the low-mid, mid, high-mid and high bands (150, 400, 1500 and 4000 Hz). */
std::array<int, 4> bandStartBins (double sampleRate);

/** Mixes the band colours by their share of the energy; silence below the given total. */
juce::Colour colourForBandEnergies (const std::array<double, 5>& energies, double silenceBelow = 0.0001);

/** The colours of the file read through the reader, one per sliceSeconds. The reader is read once, in order from
    its start, so a compressed file's reader lowers a claimed length where its decoder runs out and the walk ends
    there; its length afterwards is what the file holds. Ends early with the colours so far once shouldStop
    (asked before each slice) says so. */
std::vector<juce::Colour> analyse (juce::AudioFormatReader& reader, double sliceSeconds,
                                   const std::function<bool()>& shouldStop = {});
} // namespace spectralColours

} // namespace tx5
