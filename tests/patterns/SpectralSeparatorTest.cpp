/*
 * Checks a five-band splitter by comparing the sum of its bands with a reference built from direct
 * sums, and by asking where a sine or noise ends up for given crossovers. separate() turns the
 * audio into a cached spectrum and builds the bands from it; separateFromCache() rebuilds them for
 * new crossovers without the audio. Several tests make successive calls on one separator, so their
 * order matters: a call finds the cache that the previous one left.
 */
#include "patterns/SpectralSeparator.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tx5
{
namespace
{

using Separator = SpectralSeparator;

juce::AudioBuffer<float> noise (int channels, int length, unsigned seed = 5)
{
    std::mt19937 engine (seed);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    juce::AudioBuffer<float> audio (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, uniform (engine));
    return audio;
}

double rms (const juce::AudioBuffer<float>& audio, int channel = 0)
{
    return audio.getRMSLevel (channel, 0, audio.getNumSamples());
}

/** What the bands add up to: 0.5 w^2 x over every frame (0.75 x where four frames overlap), less the component
    at half the sample rate, which no band carries. Straight sums in double. */
std::vector<double> expectedSum (const float* x, int length)
{
    constexpr int n = Separator::fftSize;
    std::vector<double> window (n), sum ((size_t) length, 0.0);
    // Dividing by n, not n - 1, makes the Hann window periodic: four squared copies a quarter
    // window apart add up to 1.5 at each position, which the factor 0.5 turns into 0.75.
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / n);

    // Frames begin three hops early so that sample 0 also lies under four of them. With a hop of
    // 1024 the first runs from -3072 to sample 1023; positions outside the audio count as zero.
    for (int s = -3 * Separator::hopSize; s < length; s += Separator::hopSize)
    {
        double nyquist = 0.0; // the bin at half the rate, over the transform size
        for (int k = 0; k < n; ++k)
            if (s + k >= 0 && s + k < length)
                nyquist += window[(size_t) k] * x[s + k] * ((k & 1) != 0 ? -1.0 : 1.0);
        nyquist /= n;
        // On its own, the half-rate bin transforms back to its value over n with alternating sign.
        // Taking that from the windowed frame leaves what the bands carry; the outer window is the
        // second one, applied at resynthesis.
        for (int k = 0; k < n; ++k)
            if (s + k >= 0 && s + k < length)
                sum[(size_t) (s + k)] +=
                    0.5 * window[(size_t) k] * (window[(size_t) k] * x[s + k] - nyquist * ((k & 1) != 0 ? -1.0 : 1.0));
    }
    return sum;
}

TEST (SpectralSeparatorSplit, TheBandsOfANoiseLoopAddUpFromTheFirstSample)
{
    const auto input = noise (2, 12000);
    Separator separator;
    const auto result = separator.separate (input, 44100.0, {});
    ASSERT_TRUE (result.success) << result.errorMessage;
    EXPECT_EQ (result.sampleRate, 44100.0);

    for (int c = 0; c < 2; ++c)
    {
        const auto expected = expectedSum (input.getReadPointer (c), input.getNumSamples());
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            double sum = 0.0;
            for (const auto& band : result.bands)
                sum += band.getSample (c, i);
            ASSERT_NEAR (sum, expected[(size_t) i], 1e-4) << "channel " << c << " sample " << i;
            ASSERT_NEAR (sum, 0.75 * input.getSample (c, i), 0.02) << i; // the half-rate bin is small
        }
    }
}

TEST (SpectralSeparatorSplit, AOneKilohertzSineLandsInTheMiddleBandWithTheDefaultCrossovers)
{
    const auto sine = test::makeSine (1000.0, 44100.0, 0.5, 1, 0.5f);
    Separator separator;
    const auto result = separator.separate (sine, 44100.0, {});
    ASSERT_TRUE (result.success);
    EXPECT_NEAR (rms (result.bands[2]), 0.75 * rms (sine), 0.01);
    for (const int b : { 0, 1, 3, 4 })
        EXPECT_LT (rms (result.bands[(size_t) b]), 0.01 * rms (sine)) << b;

    // Moved below the sine from the cache, the same sine is in the fourth band.
    const auto moved = separator.separateFromCache ({ 150.0f, 500.0f, 600.0f, 6000.0f });
    // The new edges make bands[2] 500 to 600 Hz and bands[3] 600 to 6000 Hz, so the 1000 Hz tone
    // changes band.
    EXPECT_NEAR (rms (moved.bands[3]), 0.75 * rms (sine), 0.01);
    EXPECT_LT (rms (moved.bands[2]), 0.01 * rms (sine));
}

TEST (SpectralSeparatorSplit, CrossoversOutOfOrderSilenceABandAndMayShareBins)
{
    const auto input = noise (1, 8192);
    Separator separator;
    // Crossovers are used as given, not sorted. They fall on bins 186, 46, 557 and 557, so the
    // second band would run from 186 up to 46 and the fourth from 557 to 557: both hold no bins
    // and come out exactly zero. Bins 46 to 185 go to the first and third bands alike.
    const auto result = separator.separate (input, 44100.0, { 2000.0f, 500.0f, 6000.0f, 6000.0f });
    ASSERT_TRUE (result.success);
    EXPECT_EQ (result.bands[1].getMagnitude (0, 0, 8192), 0.0f); // [bin of 2000, bin of 500)
    EXPECT_EQ (result.bands[3].getMagnitude (0, 0, 8192), 0.0f); // [bin of 6000, bin of 6000)
    EXPECT_GT (rms (result.bands[0]), 0.01);
    EXPECT_GT (rms (result.bands[2]), 0.01); // 500 to 6000 Hz, overlapping the first band above 500 Hz
    EXPECT_GT (rms (result.bands[4]), 0.01);
}

TEST (SpectralSeparatorSplit, FrequenciesMapToTheNearestBinWithinTheSpectrum)
{
    // The bin is frequency * 4096 / rate, rounded and held within 0 to 2048: 150 Hz at 44100 gives
    // 13.93, so 14. At a rate of 4096 a bin is 1 Hz wide, which shows that a half rounds up.
    const std::tuple<float, double, int> cases[] = {
        { 150.0f, 44100.0, 14 },   { 6000.0f, 44100.0, 557 }, { 0.0f, 44100.0, 0 },       { -50.0f, 44100.0, 0 },
        { 22050.0f, 44100.0, 2048 }, { 30000.0f, 44100.0, 2048 }, { 2.5f, 4096.0, 3 },    { 3.49f, 4096.0, 3 },
    };
    for (const auto& [frequency, rate, bin] : cases)
        EXPECT_EQ (Separator::binOf (frequency, rate), bin) << frequency << " Hz at " << rate;
}

TEST (SpectralSeparatorInputs, ShortAndEmptyInputsAndTheirMessages)
{
    Separator separator;
    {
        test::LogCapture log;
        const auto short255 = noise (2, 255);
        const auto result = separator.separate (short255, 48000.0, {});
        ASSERT_TRUE (result.success);
        EXPECT_EQ (result.sampleRate, 48000.0);
        EXPECT_TRUE (log.contains ("[SpectralSeparator] Sample too short for FFT, copying to all bands"));
        EXPECT_FALSE (separator.isCacheValid());
        // On this path a band is a fifth of the input, so the five add up to the full input rather
        // than to 0.75 of it.
        for (const auto& band : result.bands)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 255; ++i)
                    ASSERT_FLOAT_EQ (band.getSample (c, i), 0.2f * short255.getSample (c, i));
    }
    {
        test::LogCapture log;
        const auto result = separator.separate (noise (1, 256), 44100.0, {});
        EXPECT_TRUE (result.success);
        EXPECT_TRUE (log.contains ("[SpectralSeparator] === SPECTRUM CACHED SUCCESSFULLY ==="));
        EXPECT_TRUE (separator.isCacheValid());
        // 256 samples are less than one hop, so a single frame starts inside the audio; the lead
        // frames begin before it.
        EXPECT_EQ (separator.getCachedFrames(), 1 + Separator::leadFrames);
    }
    {
        test::LogCapture log;
        Separator fresh;
        for (const auto& empty : { juce::AudioBuffer<float> (0, 100), juce::AudioBuffer<float> (2, 0) })
        {
            const auto result = fresh.separate (empty, 44100.0, {});
            EXPECT_FALSE (result.success);
            EXPECT_EQ (result.errorMessage, "Input buffer is empty");
        }
        EXPECT_EQ (log.count ("[SpectralSeparator] ERROR: Empty input buffer"), 2);
        EXPECT_FALSE (fresh.cacheSpectrum (juce::AudioBuffer<float> (1, 0), 44100.0));

        const auto fromNothing = fresh.separateFromCache ({});
        EXPECT_FALSE (fromNothing.success);
        EXPECT_EQ (fromNothing.errorMessage, "No valid spectrum cache");
        EXPECT_TRUE (log.contains ("[SpectralSeparator] ERROR: No valid cache for separateFromCache()"));
    }
}

TEST (SpectralSeparatorInputs, TheCacheIsReusedForTheSameRateAndShapeWithoutLookingAtTheAudio)
{
    Separator separator;
    const auto first = noise (2, 5000, 1);
    const auto cached = separator.separate (first, 44100.0, {});
    // 5000 samples at a hop of 1024 round up to 5 frames, plus 3 lead frames, for 2 channels: 16
    // frames of 8192 floats, 524288 bytes.
    EXPECT_EQ (separator.getCacheBytes(), (size_t) 2 * (5 + 3) * 8192 * sizeof (float));

    {
        test::LogCapture log;
        // Only the seed differs, and the bands are still those of the first noise. A caller with
        // new audio of an unchanged rate and shape therefore has to call clearCache() first.
        const auto other = separator.separate (noise (2, 5000, 2), 44100.0, {});
        EXPECT_TRUE (log.contains ("[SpectralSeparator] Using cached spectrum for instant separation"));
        for (int b = 0; b < Separator::numBands; ++b)
            for (int i = 0; i < 5000; i += 97)
                ASSERT_EQ (other.bands[(size_t) b].getSample (1, i), cached.bands[(size_t) b].getSample (1, i));
    }

    // Another rate, channel count or length is analysed afresh.
    const std::tuple<int, int, double> shapes[] = { { 2, 5000, 48000.0 }, { 1, 5000, 48000.0 }, { 1, 6000, 48000.0 } };
    // Each row differs from the call before it in one respect: rate, then channels, then length.
    // Reordering the rows would change what is tested, as a row meets the cache the previous one
    // left.
    for (const auto& [channels, length, rate] : shapes)
    {
        test::LogCapture log;
        const auto result = separator.separate (noise (channels, length, 3), rate, {});
        EXPECT_FALSE (log.contains ("Using cached spectrum")) << channels << " " << length << " " << rate;
        EXPECT_EQ (result.sampleRate, rate);
        EXPECT_EQ (result.bands[0].getNumChannels(), channels);
        EXPECT_EQ (result.bands[0].getNumSamples(), length);
    }

    separator.clearCache();
    EXPECT_FALSE (separator.isCacheValid());
    EXPECT_EQ (separator.getCacheBytes(), 0u);
    EXPECT_FALSE (separator.separateFromCache ({}).success);
}

} // namespace
} // namespace tx5
