#include "pages/preview/SpectralColours.h"

#include "core/AudioFormats.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>

namespace tx5
{

namespace
{
std::vector<juce::Colour> coloursOf (const juce::AudioBuffer<float>& audio, double rate = 44100.0)
{
    const auto file = test::makeTempFolder ("colours").getChildFile ("audio.wav");
    EXPECT_TRUE (test::writeAudioFile (file, audio, rate));
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    EXPECT_NE (reader, nullptr);
    return reader != nullptr ? spectralColours::analyse (*reader, 0.01) : std::vector<juce::Colour> {};
}

void expectNear (juce::Colour actual, juce::Colour expected, int tolerance, const juce::String& what)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << what << " " << actual.toString();
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << what << " " << actual.toString();
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << what << " " << actual.toString();
    EXPECT_EQ (actual.getAlpha(), 255) << what;
}
} // namespace

TEST (SpectralColours, BandLimitsAt44100)
{
    const auto bins = spectralColours::bandStartBins (44100.0);
    EXPECT_EQ (bins, (std::array<int, 4> { 6, 18, 69, 185 }));
}

TEST (SpectralColours, OneColourPerTenMillisecondsPlusOne)
{
    const auto colours = coloursOf (test::makeSine (1000.0, 44100.0, 1.0));
    EXPECT_EQ (colours.size(), 101u);
    // The last slices hold fewer than 512 samples and repeat the colour before them.
    EXPECT_EQ (colours.back(), colours[colours.size() - 2]);
}

TEST (SpectralColours, ShortFileAndSilence)
{
    const auto shortFile = coloursOf (test::makeSine (1000.0, 44100.0, 300.0 / 44100.0));
    ASSERT_EQ (shortFile.size(), 1u);
    EXPECT_EQ (shortFile[0].getARGB(), 0xffffee00u);

    for (const auto& colour : coloursOf (test::makeSilence (2, 22050)))
        ASSERT_EQ (colour.getARGB(), 0xff555555u);
}

TEST (SpectralColours, ToneColours)
{
    // A 10 kHz tone lies wholly in the high band.
    const auto high = coloursOf (test::makeSine (10000.0, 44100.0, 0.5));
    expectNear (high[10], juce::Colour (0xff00ddff), 0, "10 kHz");

    // The window's leakage puts a little of 100 Hz into the next band: ffff2521 rather than ffff2222.
    const auto low = coloursOf (test::makeSine (100.0, 44100.0, 0.5));
    expectNear (low[10], juce::Colour (0xffff2521), 2, "100 Hz");

    const auto mid = coloursOf (test::makeSine (800.0, 44100.0, 0.5));
    expectNear (mid[10], juce::Colour (0xffffee00), 4, "800 Hz");
}

// The walk reads in order, so a compressed file's claimed length ends where its decoder runs out; a stop asked
// for in the middle ends it there.
TEST (SpectralColours, TheWalkEndsWhereTheAudioEndsOrWhereItIsStopped)
{
    const auto file = test::makeTempFolder ("colours").getChildFile ("claim.flac");
    const auto bytes = test::makeFlacClaimingSamples (44100, std::numeric_limits<int>::max());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    const auto open = [&] { return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file)); };

    auto reader = open();
    ASSERT_NE (reader, nullptr);
    const auto colours = spectralColours::analyse (*reader, 0.01);
    EXPECT_EQ (colours.size(), 101u);
    EXPECT_EQ (reader->lengthInSamples, 44100);

    int asked = 0;
    reader = open();
    const auto stopped = spectralColours::analyse (*reader, 0.01, [&asked] { return ++asked > 40; });
    EXPECT_EQ (stopped.size(), 40u);
    EXPECT_EQ (asked, 41);

    // The same audio as a WAV gives the same colours.
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    ASSERT_TRUE (test::readAudioFile (file, audio, rate));
    const auto fromWav = coloursOf (audio, rate);
    ASSERT_EQ (fromWav.size(), colours.size());
    for (size_t i = 0; i < colours.size(); ++i)
        ASSERT_EQ (fromWav[i], colours[i]) << i;
}

TEST (SpectralColours, MixOfBands)
{
    EXPECT_EQ (spectralColours::colourForBandEnergies ({ 0.0, 0.0, 0.0, 0.0, 0.00005 }).getARGB(), 0xff555555u);
    const auto half = spectralColours::colourForBandEnergies ({ 1.0, 0.0, 0.0, 0.0, 1.0 });
    expectNear (half, juce::Colour::fromFloatRGBA (0.5f, (0x22 + 0xdd) / 510.0f, (0x22 + 0xff) / 510.0f, 1.0f), 1, "half");
}

} // namespace tx5
