/*
 * Checks how a DrumFeatures record is filled from audio, at three levels. Whole buffers go through
 * extract, single measures are called as static functions on raw sample arrays small enough to
 * work out by hand, and files go through extractFromFile. Input that cannot be measured must give
 * the default record, which expectDefaults compares field by field. The file tests tie the levels
 * together by requiring a file to give the same features as the buffer read back from it.
 */
#include "analysis/classify/FeatureExtractor.h"

#include "analysis/classify/DrumSignals.h"
#include "support/LogCapture.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

namespace tx5
{

namespace
{
// Compares by index, so the whole record is covered, and exactly, because defaults are handed out
// and not computed. The feature name in the message tells which index failed.
void expectDefaults (const DrumFeatures& features)
{
    const DrumFeatures defaults;
    for (int i = 0; i < DrumFeatures::numFeatures; ++i)
        EXPECT_EQ (features.get (i), defaults.get (i)) << DrumFeatures::getName (i);
}
} // namespace

TEST (DrumFeaturesRecord, IndexOrderNamesAndDefaults)
{
    DrumFeatures features;
    EXPECT_STREQ (DrumFeatures::getName (0), "dominantFrequency");
    EXPECT_STREQ (DrumFeatures::getName (3), "transientCentroid");
    EXPECT_STREQ (DrumFeatures::getName (8), "rmsEnergy");
    EXPECT_STREQ (DrumFeatures::getName (12), "mfcc4");
    // Index 13 is one past the last feature, and -1 below lies before the first. Both must be
    // answered without reading outside the record.
    EXPECT_STREQ (DrumFeatures::getName (13), "");
    EXPECT_FLOAT_EQ (features.get (5), 4000.0f);
    EXPECT_FLOAT_EQ (features.get (7), 0.1f);
    EXPECT_FLOAT_EQ (features.get (-1), 0.0f);

    // The added half gives each index a value of its own that differs from the index itself, so a
    // field wired to the wrong index shows: index 6 must land in spectralFlux as 6.5.
    for (int i = 0; i < DrumFeatures::numFeatures; ++i)
        features.set (i, (float) i + 0.5f);
    EXPECT_FLOAT_EQ (features.dominantFrequency, 0.5f);
    EXPECT_FLOAT_EQ (features.spectralFlux, 6.5f);
    EXPECT_FLOAT_EQ (features.mfcc4, 12.5f);
}

TEST (FeatureExtractorBuffer, SilenceGivesTheNeutralMeasures)
{
    FeatureExtractor extractor;
    const auto f = extractor.extract (test::makeSilence (1, 44100), 44100.0);
    EXPECT_FLOAT_EQ (f.dominantFrequency, 20.0f);
    EXPECT_FLOAT_EQ (f.spectralFlatness, 0.5f);
    EXPECT_FLOAT_EQ (f.attackTimeMs, 0.0f);
    EXPECT_FLOAT_EQ (f.transientCentroid, 1000.0f);
    EXPECT_FLOAT_EQ (f.transientRatio, 0.5f);
    EXPECT_FLOAT_EQ (f.spectralRolloff, 4000.0f);
    EXPECT_FLOAT_EQ (f.spectralFlux, 0.0f);
    // The default here is 0.1, so a zero shows that silence was really measured and not answered
    // with the default record.
    EXPECT_FLOAT_EQ (f.zeroCrossingRate, 0.0f);
    EXPECT_FLOAT_EQ (f.rmsEnergy, 0.0f);
    // Every log energy is ln(1e-10) and the cosine sums vanish.
    EXPECT_NEAR (f.mfcc1, 0.0f, 1e-3f);
    EXPECT_NEAR (f.mfcc2, 0.0f, 1e-3f);
    EXPECT_NEAR (f.mfcc3, 0.0f, 1e-3f);
    EXPECT_NEAR (f.mfcc4, 0.0f, 1e-3f);
}

TEST (FeatureExtractorBuffer, UnmeasurableInputGivesDefaultsSilently)
{
    FeatureExtractor extractor;
    test::LogCapture logs;
    expectDefaults (extractor.extract (juce::AudioBuffer<float> (1, 0), 44100.0));
    // This buffer does hold samples, so the zero sample rate alone must lead to the defaults.
    expectDefaults (extractor.extract (test::makeSilence (1, 100), 0.0));
    EXPECT_TRUE (logs.lines().isEmpty());
}

TEST (FeatureExtractorBuffer, ToneAndNoiseFeaturesDiffer)
{
    FeatureExtractor extractor;
    const auto tone = extractor.extract (test::makeSine (1000.0, 44100.0, 0.3), 44100.0);
    EXPECT_NEAR (tone.spectralRolloff, 1000.0f, 10.0f);
    EXPECT_NEAR (tone.dominantFrequency, 1000.0f, 2.0f);
    // A sine changes sign twice per period: 2000 changes over 44100 steps is about 0.045.
    EXPECT_NEAR (tone.zeroCrossingRate, 2.0f * 1000.0f / 44100.0f, 1e-3f);
    // The RMS of a sine is its peak divided by the square root of 2, here 0.5 / 1.414 = 0.354.
    EXPECT_NEAR (tone.rmsEnergy, 0.5f / std::sqrt (2.0f), 1e-3f);

    const auto noise = extractor.extract (test::makeNoiseBursts ({ 0.0 }, 0.3, 44100.0, 0.3), 44100.0);
    EXPECT_GT (noise.spectralRolloff, 15000.0f);
    EXPECT_GT (noise.zeroCrossingRate, 0.4f);
    EXPECT_GT (noise.spectralFlatness, tone.spectralFlatness);
    EXPECT_NE (noise.mfcc1, tone.mfcc1);
}

TEST (FeatureExtractorMeasures, ZeroCrossingRate)
{
    // The rate is the number of sign changes divided by the number of neighbouring pairs, not
    // samples: four alternating values have 3 changes in 3 pairs, giving 1.0.
    const float alternating[] = { 1.0f, -1.0f, 1.0f, -1.0f };
    const float zeroIsNonNegative[] = { 0.0f, -1.0f, 0.0f, -1.0f };
    const float zeros[] = { 0.0f, 0.0f, 0.0f, 0.0f };
    EXPECT_FLOAT_EQ (FeatureExtractor::computeZeroCrossingRate (alternating, 4), 1.0f);
    EXPECT_FLOAT_EQ (FeatureExtractor::computeZeroCrossingRate (zeroIsNonNegative, 4), 1.0f);
    EXPECT_FLOAT_EQ (FeatureExtractor::computeZeroCrossingRate (zeros, 4), 0.0f);
    // A single sample has no pairs, so the result is 0 instead of a division by zero.
    EXPECT_FLOAT_EQ (FeatureExtractor::computeZeroCrossingRate (alternating, 1), 0.0f);
    // One change in two pairs gives 0.5.
    const float half[] = { 1.0f, -1.0f, -1.0f };
    EXPECT_FLOAT_EQ (FeatureExtractor::computeZeroCrossingRate (half, 3), 0.5f);
}

TEST (FeatureExtractorMeasures, Rms)
{
    const std::vector<float> constant (1000, 0.5f);
    EXPECT_FLOAT_EQ (FeatureExtractor::computeRMS (constant.data(), 1000), 0.5f);
    EXPECT_FLOAT_EQ (FeatureExtractor::computeRMS (constant.data(), 0), 0.0f);
    // The squares are 9 and 16, with a mean of 12.5.
    const float mixed[] = { 3.0f, -4.0f };
    EXPECT_FLOAT_EQ (FeatureExtractor::computeRMS (mixed, 2), std::sqrt (12.5f));
}

TEST (FeatureExtractorMeasures, FluxNeedsTwoHalvesOf64)
{
    // Quiet first half, loud second half: the spectrum rises.
    std::vector<float> rising (128, 0.0f);
    for (int i = 64; i < 128; ++i)
        rising[(size_t) i] = (i % 2 == 0) ? 0.8f : -0.8f;
    EXPECT_GT (FeatureExtractor::computeSpectralFlux (rising.data(), 128, 44100.0), 0.0f);
    // Skipping one silent sample leaves the loud part whole, so only the length can explain the
    // zero: 127 samples split into halves of 63, one short of the 64 needed.
    EXPECT_FLOAT_EQ (FeatureExtractor::computeSpectralFlux (rising.data() + 1, 127, 44100.0), 0.0f);

    // A falling spectrum has no rise at all.
    std::vector<float> falling (rising.rbegin(), rising.rend());
    EXPECT_FLOAT_EQ (FeatureExtractor::computeSpectralFlux (falling.data(), 128, 44100.0), 0.0f);
}

TEST (FeatureExtractorMeasures, DegenerateInputStaysFinite)
{
    const float one = 0.7f;
    EXPECT_TRUE (std::isfinite (FeatureExtractor::computeSpectralRolloff (&one, 1, 44100.0, 0.85f)));
    for (const auto c : FeatureExtractor::computeMFCC (&one, 1, 44100.0))
        EXPECT_TRUE (std::isfinite (c));
    // Without a usable sample rate there are no frequencies to report, so the rolloff falls back
    // to 4000, its default in DrumFeatures, and the coefficients to 0.
    EXPECT_FLOAT_EQ (FeatureExtractor::computeSpectralRolloff (&one, 1, 0.0, 0.85f), 4000.0f);
    for (const auto c : FeatureExtractor::computeMFCC (&one, 1, -1.0))
        EXPECT_FLOAT_EQ (c, 0.0f);
}

TEST (FeatureExtractorMeasures, MelFiltersStopAt8kHzOrHalfTheRate)
{
    const auto mfccOfTone = [] (double hz, double rate)
    {
        const auto tone = test::makeSine (hz, rate, 0.2);
        return FeatureExtractor::computeMFCC (tone.getReadPointer (0), tone.getNumSamples(), rate);
    };
    // Sum of absolute differences over the four coefficients. The tests compare such distances
    // with each other, so no exact coefficient has to be known.
    const auto distance = [] (const std::array<float, 4>& a, const std::array<float, 4>& b)
    { return std::abs (a[0] - b[0]) + std::abs (a[1] - b[1]) + std::abs (a[2] - b[2]) + std::abs (a[3] - b[3]); };

    // At 44.1 and 48 kHz tones above 8 kHz only leak into the filters, so two of them look alike next to
    // one inside the filters.
    for (const auto rate : { 44100.0, 48000.0 })
    {
        const auto above = mfccOfTone (12000.0, rate);
        EXPECT_LT (distance (above, mfccOfTone (15000.0, rate)), 0.1f * distance (above, mfccOfTone (6000.0, rate)))
            << rate;
    }

    // At 16 kHz the top filter ends at 8 kHz: a 7.5 kHz tone is inside it.
    const auto silence = FeatureExtractor::computeMFCC (test::makeSilence (1, 3200).getReadPointer (0), 3200, 16000.0);
    // The silence is 3200 samples long, the same as 0.2 s of tone at 16 kHz, so the difference
    // comes from the content and not from the length.
    EXPECT_GT (distance (mfccOfTone (7500.0, 16000.0), silence), 10.0f);
}

class FeatureExtractorFiles : public ::testing::Test
{
protected:
    juce::File folder_ = test::makeTempFolder ("features");
    FeatureExtractor extractor_;
};

TEST_F (FeatureExtractorFiles, MissingFileLogsBareNameAndGivesDefaults)
{
    test::LogCapture logs;
    expectDefaults (extractor_.extractFromFile (folder_.getChildFile ("gone.wav")));
    EXPECT_TRUE (logs.contains ("[FeatureExtractor] File not found: gone.wav"));
    // The log may carry the bare file name but not the folder it lies in.
    EXPECT_FALSE (logs.contains (folder_.getFullPathName()));

    const auto junk = folder_.getChildFile ("junk.wav");
    // This file exists but holds plain text, so it passes the existence check and fails at
    // reading, which has its own message.
    ASSERT_TRUE (junk.replaceWithText ("no audio"));
    expectDefaults (extractor_.extractFromFile (junk));
    EXPECT_TRUE (logs.contains ("[FeatureExtractor] Could not read: junk.wav"));
}

TEST_F (FeatureExtractorFiles, LongFileIsMeasuredOnItsFirst131072Samples)
{
    // About 200000 samples, so some 69000 lie beyond the measured 131072.
    auto audio = test::makeSnare (200000.0 / 44100.0, 3);
    // Make the tail different, so measuring it would show.
    audio.applyGain (131072, audio.getNumSamples() - 131072, 0.0f);
    // A sign change at each step at high level would raise the zero crossing rate and the RMS
    // clearly if the tail were measured.
    for (int i = 131072; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, (i % 2 == 0) ? 0.9f : -0.9f);
    const auto file = folder_.getChildFile ("long.wav");
    ASSERT_TRUE (test::writeAudioFile (file, audio, 44100.0, test::FixtureFormat::wav, 24));

    // The reference is read back from the file and not taken from audio, because writing 24-bit
    // samples rounds them and the features would then differ slightly.
    juce::AudioBuffer<float> read;
    double rate = 0.0;
    ASSERT_TRUE (test::readAudioFile (file, read, rate));
    juce::AudioBuffer<float> head (1, 131072);
    head.copyFrom (0, 0, read, 0, 0, 131072);

    const auto fromFile = extractor_.extractFromFile (file);
    const auto fromHead = extractor_.extract (head, rate);
    for (int i = 0; i < DrumFeatures::numFeatures; ++i)
        EXPECT_FLOAT_EQ (fromFile.get (i), fromHead.get (i)) << DrumFeatures::getName (i);
}

} // namespace tx5
