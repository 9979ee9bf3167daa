/*
 * Checks the detector that rates a bass stem against a drum stem by three measures: spectral
 * centroid, the share of bass onsets close to a drum onset, and note sustain. The measures are
 * first tested one at a time, on plain numbers or on synthetic audio written to a temporary
 * folder. A run of analyze over two whole stems then shows them feeding computeConfidence, and
 * only that test hands the detector an onset function. The cache tests save a Result as 808.json,
 * read it back, and then try missing and broken files.
 */
#include "analysis/tempo/EightOhEightDetector.h"

#include "audio/DrumSliceService.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <cmath>

namespace tx5
{
namespace
{
    // The note maker and the file writer share this rate, so sample counts and the rate stored in
    // the WAV agree.
    constexpr double rate = 44100.0;

    // Sine notes of the given frequency and length at the given times, with 5 ms fades so their ends do not click.
    juce::AudioBuffer<float> makeNotes (const std::vector<double>& times, double noteSeconds, double frequency, double lengthSeconds)
    {
        auto audio = test::makeSilence (1, (int) (lengthSeconds * rate));
        const auto noteLength = (int) (noteSeconds * rate);
        const auto fade = (int) (0.005 * rate);
        for (auto t : times)
        {
            const auto start = (int) (t * rate);
            // The second condition cuts off a note that would run past the end of the buffer.
            for (int i = 0; i < noteLength && start + i < audio.getNumSamples(); ++i)
            {
                // The smallest of three values wins: a ramp up from 0, a ramp down towards 0, and
                // the cap of 1. The fade is 220 samples, so sample 110 gets a gain of 0.5. Without
                // the casts the integer division would give 0 for the whole fade-in.
                const auto gain = std::min ({ 1.0, (double) i / fade, (double) (noteLength - i) / fade });
                // Samples are added, not set, so notes that overlap are mixed. The phase restarts
                // from zero at each note.
                audio.addSample (0, start + i, (float) (0.8 * gain * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate)));
            }
        }
        return audio;
    }

    // A failed write marks the test as failed but still returns the path, so a later failure in
    // the same test may only be a consequence of it.
    juce::File writeStem (const juce::File& folder, const juce::String& name, const juce::AudioBuffer<float>& audio)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (test::writeAudioFile (file, audio, rate));
        return file;
    }
} // namespace

struct ScoreCase
{
    float centroidHz, kickCorrelation, sustainMs, confidence;
};

class EightOhEightScores : public ::testing::TestWithParam<ScoreCase>
{
};

TEST_P (EightOhEightScores, WeighsTheThreeSubScores)
{
    const auto& c = GetParam();
    EXPECT_NEAR (EightOhEightDetector::computeConfidence (c.centroidHz, c.kickCorrelation, c.sustainMs), c.confidence, 1e-5f);
}

// The cases pin weights of 0.40 for the centroid, 0.35 for the correlation and 0.25 for the
// sustain. The ramps run from 250 down to 100 Hz, from 0.3 to 0.7 and from 150 to 300 ms, and are
// flat outside. The first case lies halfway along each ramp: 0.20 + 0.175 + 0.125 = 0.5. The
// middle cases keep two measures at a zero score so that the third shows alone, and the last
// exceeds full marks on all three without passing 1.
INSTANTIATE_TEST_SUITE_P (
    Boundaries, EightOhEightScores,
    ::testing::Values (ScoreCase { 175.0f, 0.5f, 225.0f, 0.5f },
                       ScoreCase { 100.0f, 0.0f, 0.0f, 0.40f }, // a centroid of exactly 100 Hz scores fully
                       ScoreCase { 250.0f, 0.0f, 0.0f, 0.0f },  // exactly 250 Hz scores nothing
                       ScoreCase { 400.0f, 0.7f, 0.0f, 0.35f }, // correlation 0.7 scores fully
                       ScoreCase { 400.0f, 0.3f, 0.0f, 0.0f },
                       ScoreCase { 400.0f, 0.0f, 300.0f, 0.25f },
                       ScoreCase { 400.0f, 0.0f, 150.0f, 0.0f },
                       ScoreCase { 50.0f, 1.0f, 900.0f, 1.0f }));

TEST (EightOhEightDetector, KickCorrelationCountsBassOnsetsNearADrumOnset)
{
    const EightOhEightDetector detector;
    // The divisor is the number of bass onsets: one match out of two gives 0.5.
    EXPECT_FLOAT_EQ (detector.computeKickCorrelation ({ 1.0, 2.0 }, { 1.05, 2.06 }), 0.5f) << "50 ms still matches, 60 ms not";
    // Three drum onsets lie within reach of the single bass onset, and the result must still not
    // exceed 1.
    EXPECT_FLOAT_EQ (detector.computeKickCorrelation ({ 1.0 }, { 0.98, 1.0, 1.01 }), 1.0f) << "each bass onset counts once";
    // With either list empty the answer is a plain 0, so no division by an empty bass list may
    // show through.
    EXPECT_EQ (detector.computeKickCorrelation ({}, { 1.0 }), 0.0f);
    EXPECT_EQ (detector.computeKickCorrelation ({ 1.0 }, {}), 0.0f);
}

TEST (EightOhEightDetector, SustainFollowsTheNoteNotItsZeroCrossings)
{
    const auto folder = test::makeTempFolder();
    const auto bass = writeStem (folder, "bass.wav", makeNotes ({ 0.5, 1.5 }, 0.4, 50.0, 3.0));
    const EightOhEightDetector detector;
    // A 50 Hz sine crosses zero every 10 ms, so a measurement that stopped at the first quiet
    // sample would report far less than the 400 ms the notes last.
    EXPECT_NEAR (detector.computeAverageSustainMs (bass, { 0.5, 1.5 }), 400.0f, 30.0f);

    // The next onset within 50 ms ends the first note there: (30 + about 370) / 2.
    EXPECT_NEAR (detector.computeAverageSustainMs (bass, { 0.5, 0.53 }), 200.0f, 15.0f);

    // An onset over silence, or past the end, does not count.
    EXPECT_NEAR (detector.computeAverageSustainMs (bass, { 1.0, 1.5, 9.0 }), 400.0f, 30.0f);
    // When no onset at all counts, the average is 0.
    EXPECT_EQ (detector.computeAverageSustainMs (bass, { 1.0 }), 0.0f);
    EXPECT_EQ (detector.computeAverageSustainMs (bass, {}), 0.0f);
}

TEST (EightOhEightDetector, CentroidOfALowToneIsLow)
{
    const auto folder = test::makeTempFolder();
    const EightOhEightDetector detector;
    EXPECT_LT (detector.computeSpectralCentroidHz (writeStem (folder, "low.wav", test::makeSine (60.0, rate, 2.0))), 100.0f);
    EXPECT_NEAR (detector.computeSpectralCentroidHz (writeStem (folder, "mid.wav", test::makeSine (1000.0, rate, 2.0))), 1000.0f, 60.0f);
    // The clip is kept to at most 4095 samples, too few for a single analysis frame, so there is
    // no spectrum to average and the answer is 0.
    EXPECT_EQ (detector.computeSpectralCentroidHz (writeStem (folder, "short.wav", test::makeSine (60.0, rate, 4095.0 / rate))), 0.0f)
        << "no whole frame";

    // The capture has to exist before the call whose message it should hold.
    test::LogCapture log;
    EXPECT_EQ (detector.computeSpectralCentroidHz (folder.getChildFile ("none.wav")), 0.0f);
    EXPECT_TRUE (log.contains ("[EightOhEightDetector] ERROR: could not open reader"));
}

TEST (EightOhEightDetector, BassHitsWithTheKickAreAnalysed)
{
    // Eight hits from 0.25 s to 3.75 s, half a second apart. The 0.35 s notes leave 0.15 s of
    // silence before the next hit, so the bass has clear onsets.
    std::vector<double> beats;
    for (int k = 0; k < 8; ++k)
        beats.push_back (0.25 + 0.5 * k);
    const auto folder = test::makeTempFolder();
    const auto bass = writeStem (folder, "bass.wav", makeNotes (beats, 0.35, 45.0, 4.5));
    const auto drums = writeStem (folder, "drums.wav", test::makeNoiseBursts (beats, 0.03, rate, 4.5));

    const EightOhEightDetector detector ([] (const juce::File& file)
                                         { return DrumSliceService::detectOnsetsForFile (file, DrumSliceOptions()); });
    const auto result = detector.analyze (bass, drums);
    EXPECT_TRUE (result.valid);
    EXPECT_TRUE (result.analyzed);
    EXPECT_TRUE (result.error.isEmpty());
    EXPECT_EQ (result.userChoice, 0);
    EXPECT_FALSE (result.bassOnsetsSec.empty());
    EXPECT_TRUE (std::is_sorted (result.bassOnsetsSec.begin(), result.bassOnsetsSec.end()));
    EXPECT_LT (result.centroidHz, 100.0f);
    // The slicer's detector may also mark the notes' ends; every note start lies on a kick.
    EXPECT_GE (result.kickCorrelation, 0.5f);
    EXPECT_GT (result.sustainMs, 150.0f);
    // Exact equality is meant: the stored confidence has to follow from the three stored measures,
    // with nothing else mixed in.
    EXPECT_EQ (result.confidence, EightOhEightDetector::computeConfidence (result.centroidHz, result.kickCorrelation, result.sustainMs));
    // A centroid below 100 Hz gives 0.40 and a correlation of 0.5 gives 0.175, together 0.575. In
    // that lowest case the sustain must exceed 165 ms to lift the sum over 0.6.
    EXPECT_GT (result.confidence, 0.6f);
}

TEST (EightOhEightDetector, StemsThatCannotBeMeasuredGiveAnInvalidResult)
{
    const auto folder = test::makeTempFolder();
    const auto drums = writeStem (folder, "drums.wav", test::makeNoiseBursts ({ 0.1 }, 0.03, rate, 1.0));
    const auto bass = writeStem (folder, "bass.wav", makeNotes ({ 0.1 }, 0.3, 45.0, 1.0));
    const auto shortBass = writeStem (folder, "short.wav", makeNotes ({ 0.0 }, 0.05, 45.0, 4095.0 / rate));
    // This file exists, so it gets past the check for a missing WAV and fails only when it is read
    // as audio.
    const auto garbage = folder.getChildFile ("garbage.wav");
    ASSERT_TRUE (garbage.replaceWithText ("not audio at all"));
    const auto missing = folder.getChildFile ("missing.wav");

    const EightOhEightDetector detector;
    // The first case lacks both files and expects the bass message, which fixes the order of the
    // checks: bass before drums.
    for (const auto& [bassFile, drumFile, error] : { std::make_tuple (missing, missing, "bass WAV missing"),
                                                     std::make_tuple (bass, missing, "drums WAV missing"),
                                                     std::make_tuple (garbage, drums, "bass WAV unreadable"),
                                                     std::make_tuple (shortBass, drums, "bass WAV too short") })
    {
        const auto result = detector.analyze (bassFile, drumFile);
        EXPECT_EQ (result.error, error);
        EXPECT_FALSE (result.valid) << error;
        EXPECT_FALSE (result.analyzed) << error;
        EXPECT_EQ (result.confidence, 0.0f) << error;
    }
}

TEST (EightOhEightCache, RoundTripOnOneLineInKeyOrder)
{
    const auto folder = test::makeTempFolder();
    EightOhEightDetector::Result saved;
    // 0.1 has no exact binary form, so this value shows whether the text keeps enough digits to
    // give back the same float.
    saved.confidence = 0.1f;
    saved.centroidHz = 61.5f;
    saved.kickCorrelation = 0.75f;
    saved.sustainMs = 320.0f;
    saved.bassOnsetsSec = { 0.25, 0.75 };
    saved.valid = true;
    saved.analyzed = true;
    saved.userChoice = 1;
    ASSERT_TRUE (saved.saveToCacheDir (folder));

    const auto text = folder.getChildFile ("808.json").loadFileAsString();
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_FALSE (text.contains ("\"error\"")) << "an empty error writes no key";
    // This is the float 0.1 widened to double and written with 15 decimals. Rounding it to 0.1
    // would break this check.
    EXPECT_TRUE (text.contains ("0.100000001490116"));
    // indexOf returns -1 for a key that is not there, so starting at -1 with a strict comparison
    // catches a missing first key as well as a wrong order.
    auto position = -1;
    for (const auto* key : { "schema", "analyzed", "valid", "confidence", "centroidHz", "kickCorrelation", "sustainMs",
                             "userChoice", "bassOnsetsSec" })
    {
        const auto next = text.indexOf ("\"" + juce::String (key) + "\":");
        EXPECT_GT (next, position) << key;
        position = next;
    }

    EightOhEightDetector::Result loaded;
    ASSERT_TRUE (EightOhEightDetector::Result::loadFromCacheDir (folder, loaded));
    EXPECT_EQ (loaded.confidence, saved.confidence);
    EXPECT_EQ (loaded.centroidHz, saved.centroidHz);
    EXPECT_EQ (loaded.kickCorrelation, saved.kickCorrelation);
    EXPECT_EQ (loaded.sustainMs, saved.sustainMs);
    EXPECT_EQ (loaded.bassOnsetsSec, saved.bassOnsetsSec);
    EXPECT_TRUE (loaded.valid);
    EXPECT_TRUE (loaded.analyzed);
    EXPECT_EQ (loaded.userChoice, 1);
    EXPECT_TRUE (loaded.error.isEmpty());

    EightOhEightDetector::Result failed;
    failed.error = "bass WAV missing";
    // Saving into the same folder replaces the first file, and the error key now appears because
    // the text is not empty.
    ASSERT_TRUE (failed.saveToCacheDir (folder));
    EXPECT_TRUE (folder.getChildFile ("808.json").loadFileAsString().contains ("\"error\": \"bass WAV missing\""));
}

TEST (EightOhEightCache, MissingOrMalformedFilesLeaveTheResultAlone)
{
    const auto folder = test::makeTempFolder();
    EightOhEightDetector::Result result;
    // A value that differs from the default, so that a failed load which reset or partly filled
    // the result would be noticed.
    result.confidence = 0.7f;

    test::LogCapture log;
    EXPECT_FALSE (EightOhEightDetector::Result::loadFromCacheDir (folder, result));
    EXPECT_TRUE (log.contains ("   no cached 808.json (first analysis)"));

    // The first text is valid JSON but an array, not an object; the second is not JSON. Both must
    // be refused.
    for (const auto* text : { "[1, 2]", "not json" })
    {
        ASSERT_TRUE (folder.getChildFile ("808.json").replaceWithText (text));
        EXPECT_FALSE (EightOhEightDetector::Result::loadFromCacheDir (folder, result)) << text;
    }
    EXPECT_TRUE (log.contains ("   malformed 808.json"));
    EXPECT_EQ (result.confidence, 0.7f);

    // A number where the onset list belongs does not fail the load; it reads as an empty list, and
    // the other keys are still taken.
    ASSERT_TRUE (folder.getChildFile ("808.json").replaceWithText ("{\"schema\": 7, \"confidence\": 0.5, \"bassOnsetsSec\": 3}"));
    ASSERT_TRUE (EightOhEightDetector::Result::loadFromCacheDir (folder, result));
    EXPECT_EQ (result.confidence, 0.5f) << "another schema number reads the same way";
    EXPECT_TRUE (result.bassOnsetsSec.empty());
    EXPECT_FALSE (result.valid);
    EXPECT_EQ (result.userChoice, 0);

    // The path given as the cache folder is the existing 808.json file, so saving must refuse.
    EXPECT_FALSE (result.saveToCacheDir (folder.getChildFile ("808.json")));
    EXPECT_TRUE (log.contains ("   cache dir is not a directory"));
}

} // namespace tx5
