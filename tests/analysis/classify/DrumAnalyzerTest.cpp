/*
 * Tests the drum analyser from its decision tree outwards. Tables feed numbers straight into the
 * static decide, then the separate measures are checked on small hand-made signals, then whole
 * buffers and whole files go through the analyser. The buffer tests tie the stages together:
 * analyze takes the measures, and replaying the measures it returns through decide must give the
 * same answer. Long samples, empty input and certain file names are settled outside the tree and
 * have tests of their own.
 */
#include "analysis/classify/DrumAnalyzer.h"

#include "analysis/classify/DrumSignals.h"
#include "support/LogCapture.h"
#include "analysis/classify/MonoFileReader.h"
#include "core/AudioFormats.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

namespace tx5
{

TEST (DrumAnalyzerTypes, NamesAndColours)
{
    EXPECT_EQ (DrumAnalyzer::getTypeName (DrumType::Kick), "Kick");
    // Sub808 and Bass808 are two types with similar names, "808/Sub" and "808". The tree gives the
    // first, while the file name shortcut gives the second.
    EXPECT_EQ (DrumAnalyzer::getTypeName (DrumType::Sub808), "808/Sub");
    EXPECT_EQ (DrumAnalyzer::getTypeName (DrumType::Loop), "Loop");
    EXPECT_EQ (DrumAnalyzer::getTypeName (DrumType::Bass808), "808");
    EXPECT_EQ (DrumAnalyzer::getTypeName (DrumType::Tambourine), "Tambourine");
    EXPECT_EQ (DrumAnalyzer::getTypeName (static_cast<DrumType> (99)), "Unknown");
    // A value outside the enum gets a fallback grey, 0xff888888, which is not the darker grey of
    // LongSample, 0xff666666.
    EXPECT_EQ (DrumAnalyzer::getTypeColour (static_cast<DrumType> (99)).getARGB(), 0xff888888u);
    EXPECT_EQ (DrumAnalyzer::getTypeColour (DrumType::Bass808).getARGB(), 0xffb464dcu);
    EXPECT_EQ (DrumAnalyzer::getTypeColour (DrumType::LongSample).getARGB(), 0xff666666u);
    EXPECT_EQ (DrumAnalyzer::getTypeColour (DrumType::HHOpen).getARGB(), 0xff00ff99u);
}

// One row of the decision table: the five measures in the order decide takes them, then the
// expected outcome. They are dominant frequency, flatness, attack in milliseconds, centroid and
// transient ratio, the same order in which the replay further down passes them.
struct TreeCase
{
    float F, S, A, C, T;
    DrumType type;
    int band;
    float confidence;
};

class DrumAnalyzerTree : public ::testing::TestWithParam<TreeCase>
{
};

TEST_P (DrumAnalyzerTree, DecidesTypeBandAndConfidence)
{
    const auto c = GetParam();
    // No audio is involved: decide is static and works on the five numbers alone, so a row can
    // hold a combination that would be hard to produce with a real signal.
    const auto result = DrumAnalyzer::decide (c.F, c.S, c.A, c.C, c.T);
    EXPECT_EQ (result.type, c.type) << DrumAnalyzer::getTypeName (result.type);
    EXPECT_EQ (result.band, c.band);
    // Confidence is compared with a tolerance, since sums of decimal steps are not exact in float.
    EXPECT_NEAR (result.confidence, c.confidence, 1e-5f);
    EXPECT_EQ (result.colour, DrumAnalyzer::getTypeColour (c.type));
}

// The rows depend on rule order, because an earlier rule takes a hit before later ones see it.
// Neighbouring rows often differ in one measure to show its effect: at 100 Hz with a 12 ms attack,
// raising flatness from 0.1 to 0.3 keeps the type Kick but lowers the confidence from 0.60 to
// 0.50. When a threshold in the tree moves, look for the pair of rows on either side of it.
INSTANTIATE_TEST_SUITE_P (
    WorkedAndBranches, DrumAnalyzerTree,
    ::testing::Values (
        // The worked decisions.
        TreeCase { 60.0f, 0.1f, 5.0f, 200.0f, 0.8f, DrumType::Sub808, 0, 0.95f },
        TreeCase { 200.0f, 0.65f, 3.0f, 1500.0f, 0.7f, DrumType::Snare, 1, 0.85f },
        TreeCase { 8000.0f, 0.6f, 1.0f, 7000.0f, 0.5f, DrumType::HHClosed, 3, 0.70f },
        TreeCase { 440.0f, 0.3f, 30.0f, 900.0f, 0.2f, DrumType::Clap, 1, 0.30f },
        // Kick group: acoustic with a fast attack, plain with a slower one, boom when noisy.
        TreeCase { 100.0f, 0.1f, 5.0f, 200.0f, 0.5f, DrumType::KickAcoustic, 0, 0.80f },
        TreeCase { 100.0f, 0.1f, 12.0f, 900.0f, 0.5f, DrumType::Kick, 0, 0.60f },
        TreeCase { 100.0f, 0.3f, 12.0f, 900.0f, 0.5f, DrumType::Kick, 0, 0.50f },
        TreeCase { 100.0f, 0.45f, 5.0f, 200.0f, 0.5f, DrumType::ImpactBoom, 0, 0.70f },
        TreeCase { 90.0f, 0.6f, 12.0f, 100.0f, 0.5f, DrumType::ImpactBoom, 0, 0.50f },
        // Rule 2 catches what rule 1's attack test lets through.
        TreeCase { 50.0f, 0.2f, 15.0f, 100.0f, 0.5f, DrumType::Sub808, 0, 0.50f },
        // Rule 4: noisy and fast without a high centroid.
        TreeCase { 1000.0f, 0.8f, 2.0f, 1000.0f, 0.5f, DrumType::Shaker, 3, 0.80f },
        // Tom group through rule 6.
        TreeCase { 1000.0f, 0.1f, 10.0f, 500.0f, 0.5f, DrumType::Woodblock, 2, 0.60f },
        TreeCase { 1000.0f, 0.3f, 10.0f, 500.0f, 0.5f, DrumType::CongaBongo, 2, 0.50f },
        TreeCase { 1000.0f, 0.4f, 10.0f, 250.0f, 0.5f, DrumType::FloorTom, 2, 0.50f },
        TreeCase { 1000.0f, 0.4f, 10.0f, 500.0f, 0.5f, DrumType::Tom, 2, 0.50f },
        // Rule 8: low-mid without noise is a rimshot or a snap.
        TreeCase { 400.0f, 0.2f, 10.0f, 50.0f, 0.5f, DrumType::Rimshot, 1, 0.50f },
        TreeCase { 400.0f, 0.2f, 10.0f, 2500.0f, 0.5f, DrumType::Snap, 1, 0.50f },
        // Rule 9 cymbals and rule 10 toms.
        TreeCase { 3000.0f, 0.3f, 10.0f, 7000.0f, 0.5f, DrumType::Ride, 3, 0.50f },
        TreeCase { 3000.0f, 0.45f, 10.0f, 2500.0f, 0.7f, DrumType::HHOpen, 3, 0.65f },
        TreeCase { 3000.0f, 0.45f, 10.0f, 2500.0f, 0.5f, DrumType::Tambourine, 3, 0.50f },
        TreeCase { 1500.0f, 0.1f, 10.0f, 2500.0f, 0.5f, DrumType::Cowbell, 2, 0.60f },
        TreeCase { 1500.0f, 0.55f, 25.0f, 2500.0f, 0.5f, DrumType::Percussion, 2, 0.35f }));

TEST (DrumAnalyzerMeasures, AttackCountsFromFirstLoudEnoughSampleBeforeThePeak)
{
    // At a rate of 1000 Hz one sample lasts one millisecond, so the expected times are simply
    // differences of indices. The peak is at sample 50 and gives 50 ms.
    std::vector<float> x (100, 0.0f);
    x[50] = 1.0f;
    // Nothing before the peak reaches a tenth of it: counted from the first sample.
    EXPECT_FLOAT_EQ (DrumAnalyzer::computeAttackTime (x.data(), 100, 1000.0), 50.0f);
    // The level is taken without its sign: -0.2 counts as 0.2, which is above a tenth of the peak,
    // so the attack runs from sample 40 to 50 and lasts 10 ms.
    x[40] = -0.2f;
    EXPECT_FLOAT_EQ (DrumAnalyzer::computeAttackTime (x.data(), 100, 1000.0), 10.0f);
    // Now two samples share the peak value. The first one counts as the peak, which leaves no time
    // before it. Taking the later one would give 50 ms.
    x[0] = 1.0f;
    EXPECT_FLOAT_EQ (DrumAnalyzer::computeAttackTime (x.data(), 100, 1000.0), 0.0f);
    EXPECT_FLOAT_EQ (DrumAnalyzer::computeAttackTime (x.data(), 9, 1000.0), 0.0f);
}

TEST (DrumAnalyzerMeasures, PeakInFirstSampleGivesDefaultCentroid)
{
    // The click starts at time zero, so nothing lies before the peak to take a spectrum from, and
    // the centroid falls back to 1000 Hz.
    auto clicks = test::makeClicks ({ 0.0 }, 44100.0, 0.2, 1, 0.9f, 64);
    EXPECT_FLOAT_EQ (DrumAnalyzer::computeSpectralCentroid (clicks.getReadPointer (0), clicks.getNumSamples(), 44100.0),
                     1000.0f);
}

TEST (DrumAnalyzerMeasures, DominantFrequencyFindsTheTone)
{
    const auto tone = test::makeSine (440.0, 44100.0, 0.5);
    // The tolerance is one bin of a 32768-point transform, 44100 / 32768 or about 1.35 Hz, as the
    // found frequency can be no finer than the bins.
    EXPECT_NEAR (DrumAnalyzer::computeDominantFrequency (tone.getReadPointer (0), tone.getNumSamples(), 44100.0),
                 440.0f, 44100.0 / 32768.0);
    // With no samples the answer is the default of 1000 Hz, not the 20 Hz that silence gives.
    EXPECT_FLOAT_EQ (DrumAnalyzer::computeDominantFrequency (tone.getReadPointer (0), 0, 44100.0), 1000.0f);
}

TEST (DrumAnalyzerMeasures, TransientRatioOfASwellIsBelowOne)
{
    juce::AudioBuffer<float> swell (1, 44100);
    // A ramp from 0 to just under 1 over one second. The opening is its quietest part, so the
    // ratio stays small, yet it is above zero because the opening is not silent.
    for (int i = 0; i < swell.getNumSamples(); ++i)
        swell.setSample (0, i, (float) i / 44100.0f);
    const auto ratio = DrumAnalyzer::computeTransientRatio (swell.getReadPointer (0), 44100, 44100.0);
    EXPECT_GT (ratio, 0.0f);
    EXPECT_LT (ratio, 0.1f);
}

TEST (DrumAnalyzerBuffer, SilenceUnderTwoSecondsIsAnAcousticSnare)
{
    DrumAnalyzer analyzer;
    // One second of silence has nothing to measure, so each measure takes its resting value. Those
    // values then go through the tree like any others and end at the acoustic snare, with no
    // special case for silence.
    const auto result = analyzer.analyze (test::makeSilence (1, 44100), 44100.0);
    EXPECT_EQ (result.type, DrumType::SnareAcoustic);
    EXPECT_EQ (result.band, 1);
    EXPECT_NEAR (result.confidence, 0.70f, 1e-6f);
    EXPECT_FLOAT_EQ (result.attackTimeMs, 0.0f);
    EXPECT_FLOAT_EQ (result.dominantFrequency, 20.0f);
    EXPECT_FLOAT_EQ (result.spectralFlatness, 0.5f);
    EXPECT_FLOAT_EQ (result.spectralCentroid, 1000.0f);
    EXPECT_FLOAT_EQ (result.transientRatio, 0.5f);
    EXPECT_FLOAT_EQ (result.durationMs, 1000.0f);
}

TEST (DrumAnalyzerBuffer, LongSampleIsStrictlyOverTwoSeconds)
{
    DrumAnalyzer analyzer;
    // 88200 samples at 44100 Hz are exactly 2 seconds, which is not yet long. The 88641 below are
    // 2.01 seconds and are.
    EXPECT_EQ (analyzer.analyze (test::makeSilence (1, 88200), 44100.0).type, DrumType::SnareAcoustic);

    test::LogCapture logs;
    const auto result = analyzer.analyze (test::makeSilence (1, 88641), 44100.0);
    EXPECT_EQ (result.type, DrumType::LongSample);
    // The length decides the type and the confidence, but the band still follows the dominant
    // frequency and the measures are still filled in.
    EXPECT_NEAR (result.confidence, 0.95f, 1e-6f);
    EXPECT_EQ (result.colour.getARGB(), 0xff666666u);
    EXPECT_EQ (result.band, 0); // silence's dominant frequency is 20 Hz
    EXPECT_FLOAT_EQ (result.spectralFlatness, 0.5f);
    EXPECT_TRUE (logs.contains ("[DrumAnalyzer] Result: LONG SAMPLE (duration=2.01s, freq=20.0Hz) -> GRAY"));
}

TEST (DrumAnalyzerBuffer, EmptyOrRatelessInputIsUnknown)
{
    DrumAnalyzer analyzer;
    // Two ways to have nothing to work on: no samples, or a rate of 0, which leaves the samples
    // without a duration. Both give Unknown with confidence 0.5, not a guess from the tree.
    for (const auto& result : { analyzer.analyze (juce::AudioBuffer<float> (1, 0), 44100.0),
                                analyzer.analyze (test::makeSilence (1, 100), 0.0) })
    {
        EXPECT_EQ (result.type, DrumType::Unknown);
        EXPECT_FLOAT_EQ (result.confidence, 0.5f);
        EXPECT_EQ (result.colour.getARGB(), 0xff888888u);
    }
}

// One generated signal with its expected type and band. The signal is held as a plain function
// pointer, so the lambdas in the table must not capture anything.
struct GeneratedHit
{
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    juce::AudioBuffer<float> (*make)();
    DrumType type;
    int band;
};

class DrumAnalyzerGenerated : public ::testing::TestWithParam<GeneratedHit>
{
};

// Each generated hit is measured and must land where the tree sends those measures.
TEST_P (DrumAnalyzerGenerated, LandsWhereTheTreeSendsIt)
{
    const auto hit = GetParam();
    DrumAnalyzer analyzer;
    const auto result = analyzer.analyze (hit.make(), 44100.0);
    EXPECT_EQ (result.type, hit.type) << DrumAnalyzer::getTypeName (result.type);
    EXPECT_EQ (result.band, hit.band);

    // Feeds the returned measures back into the tree. This fails if analyze decides on other
    // values than those it reports, or changes the type or confidence afterwards. It holds for
    // these short hits, since a long sample does not get its type from the tree.
    const auto replay = DrumAnalyzer::decide (result.dominantFrequency, result.spectralFlatness, result.attackTimeMs,
                                              result.spectralCentroid, result.transientRatio);
    EXPECT_EQ (replay.type, result.type);
    EXPECT_FLOAT_EQ (replay.confidence, result.confidence);
}

// The expected types record what the tree makes of the signals, not what a listener would call
// them: a 150 Hz tone is a Woodblock and a 5000 Hz tone a Crash. The final lambda names the tests
// after the rows, as in Hits/DrumAnalyzerGenerated.LandsWhereTheTreeSendsIt/SubKick.
INSTANTIATE_TEST_SUITE_P (
    Hits, DrumAnalyzerGenerated,
    ::testing::Values (
        GeneratedHit { "NoiseBurst", [] { return test::makeNoiseBursts ({ 0.0 }, 0.2, 44100.0, 0.25); },
                       DrumType::Shaker, 3 },
        GeneratedHit { "AlternatingClick", [] { return test::makeClicks ({ 0.0 }, 44100.0, 0.2, 1, 0.9f, 64); },
                       DrumType::Shaker, 3 },
        // A low sine: dominant frequency under 80 Hz and a tonal spectrum.
        GeneratedHit { "SubKick", [] { return test::makeDrumTone (40.0, 40.0, 0.5, 8.0); }, DrumType::Sub808, 0 },
        GeneratedHit { "GlidingKick", [] { return test::makeDrumTone (180.0, 50.0, 0.5, 8.0); }, DrumType::Sub808, 0 },
        // A 150 Hz tone: its attack centroid lies between 80 and 800 Hz and it is tonal, so rule 6 calls it a tom.
        GeneratedHit { "LowTom", [] { return test::makeDrumTone (150.0, 150.0, 0.4, 10.0); }, DrumType::Woodblock, 2 },
        // A hat that peaks in its first 64 samples gets the default centroid of 1000 Hz, which rule 5 takes
        // for a snare.
        GeneratedHit { "HatPeakingAtOnce", [] { return test::makeHatNoise (0.1, 40.0, 7); }, DrumType::Snare, 1 },
        GeneratedHit { "HighTone", [] { return test::makeDrumTone (5000.0, 5000.0, 0.3, 10.0); }, DrumType::Crash, 3 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (DrumAnalyzerBuffer, HatPeakingAtOnceHasTheDefaultCentroid)
{
    DrumAnalyzer analyzer;
    // The same hat as in the table above, with the same seed 7, so this checks the reason given
    // there for its landing on Snare.
    const auto result = analyzer.analyze (test::makeHatNoise (0.1, 40.0, 7), 44100.0);
    EXPECT_FLOAT_EQ (result.spectralCentroid, 1000.0f);
}

// Gives each test a temporary folder to write into and an analyser of its own.
class DrumAnalyzerFiles : public ::testing::Test
{
protected:
    juce::File folder_ = test::makeTempFolder ("analyzer");
    DrumAnalyzer analyzer_;
};

TEST_F (DrumAnalyzerFiles, FileNameShortcutNeedsAnExistingFileOnly)
{
    const auto junk = folder_.getChildFile ("808 #3 boom.wav");
    // The content is no audio on purpose. The name alone settles the type, with full confidence,
    // so the file is never decoded.
    ASSERT_TRUE (junk.replaceWithText ("not audio"));
    test::LogCapture logs;
    const auto shortcut = analyzer_.analyzeFile (junk);
    EXPECT_EQ (shortcut.type, DrumType::Bass808);
    EXPECT_FLOAT_EQ (shortcut.confidence, 1.0f);
    EXPECT_EQ (shortcut.colour.getARGB(), 0xffb464dcu);
    EXPECT_TRUE (logs.contains ("[DrumAnalyzer] Filename shortcut -> Bass808: 808 #3 boom.wav"));

    // This name would match the shortcut too, but the check for the file comes first and a missing
    // one is Unknown.
    const auto missing = analyzer_.analyzeFile (folder_.getChildFile ("808 #4.wav"));
    EXPECT_EQ (missing.type, DrumType::Unknown);
    EXPECT_TRUE (logs.contains ("[DrumAnalyzer] File not found: 808 #4.wav"));

    // A folder exists but is not a file, and it is turned away in the same way.
    EXPECT_EQ (analyzer_.analyzeFile (folder_).type, DrumType::Unknown);
}

TEST_F (DrumAnalyzerFiles, UnreadableFileIsUnknown)
{
    // The name "kick.wav" does not trigger the shortcut, so here the content has to be read, and
    // that fails.
    const auto junk = folder_.getChildFile ("kick.wav");
    ASSERT_TRUE (junk.replaceWithText ("not audio either"));
    test::LogCapture logs;
    const auto result = analyzer_.analyzeFile (junk);
    EXPECT_EQ (result.type, DrumType::Unknown);
    EXPECT_FLOAT_EQ (result.confidence, 0.5f);
    EXPECT_EQ (result.colour.getARGB(), 0xff888888u);
    EXPECT_TRUE (logs.contains ("[DrumAnalyzer] Could not read: kick.wav"));
}

TEST_F (DrumAnalyzerFiles, ChannelsAreAveragedToMono)
{
    for (const auto channels : { 2, 6 })
    {
        juce::AudioBuffer<float> source (channels, 1000);
        // Only the first channel carries a signal. The average is then 0.6 / 2 = 0.3 for two
        // channels and 0.6 / 6 = 0.1 for six, while taking just the first channel would give 0.6.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 1000; ++i)
                source.setSample (c, i, c == 0 ? 0.6f : 0.0f);
        const auto file = folder_.getChildFile ("channels_" + juce::String (channels) + ".wav");
        // With 24 bits the rounding in the file is far below the tolerance of 1e-5. One step of 16
        // bits is about 3e-5 and could already exceed it.
        ASSERT_TRUE (test::writeAudioFile (file, source, 48000.0, test::FixtureFormat::wav, 24));

        juce::AudioFormatManager formats;
        registerBasicFormats (formats);
        MonoFileStart start;
        // Asks for 600 of the 1000 samples. The buffer holds the 600 that were read, but the total
        // length must still tell the size of the whole file, because the long sample test relies
        // on it.
        ASSERT_TRUE (readMonoFileStart (formats, file, 600, start));
        EXPECT_EQ (start.mono.getNumChannels(), 1);
        EXPECT_EQ (start.mono.getNumSamples(), 600);
        EXPECT_EQ (start.totalLengthInSamples, 1000);
        EXPECT_DOUBLE_EQ (start.sampleRate, 48000.0);
        EXPECT_NEAR (start.mono.getSample (0, 10), 0.6f / (float) channels, 1e-5f) << channels;
    }
}

TEST_F (DrumAnalyzerFiles, LongFilesAreLongSamplesAtAnyRate)
{
    for (const auto rate : { 44100.0, 96000.0 })
    {
        const auto file = folder_.getChildFile ("loop_" + juce::String ((int) rate) + ".wav");
        ASSERT_TRUE (test::writeAudioFile (file, test::makeClickTrack (120.0, rate, 10.0), rate));
        const auto result = analyzer_.analyzeFile (file);
        // At 96000 Hz the measured 131072 samples last just 1.37 seconds, which is under the limit
        // of 2. The type must therefore come from the length of the whole file, 10 seconds, and
        // not from the part that was read.
        EXPECT_EQ (result.type, DrumType::LongSample) << rate;
        // Only the first 131072 samples are measured.
        EXPECT_NEAR (result.durationMs, 131072.0 / rate * 1000.0, 0.05) << rate;
    }

    const auto shortFile = folder_.getChildFile ("short_96k.wav");
    // 96000 samples would be over 2 seconds at 44100 Hz but are 1 second at this rate, so the
    // limit has to be worked out in seconds and not in samples.
    ASSERT_TRUE (test::writeAudioFile (shortFile, test::makeSilence (1, 96000), 96000.0));
    EXPECT_EQ (analyzer_.analyzeFile (shortFile).type, DrumType::SnareAcoustic);
}

} // namespace tx5
