/*
 * Checks the numbers AudioQualityAnalyzer gives for short synthetic signals, most of them simple
 * enough to work out by hand. The analyser writes into three records passed to it, and analyse
 * bundles them in one value, so a test can preset fields and see which ones a run leaves alone.
 * Expected transient ends follow from the hop that framingFor returns, so they change with the
 * sample rate. The strong flag found for the transient also decides the drum type, a rule that
 * classify exposes for testing without audio.
 */
#include "variation/AudioQualityAnalyzer.h"

#include "DynamicTestSignals.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{

namespace
{
struct Analysis
{
    TransientInfo transient;
    FrequencyProfile frequency;
    EnvelopeInfo envelope;
};

// Takes the records by value, so the caller's preset stays unchanged and can be compared with the
// result. The defaults serve tests that don't care about earlier contents.
Analysis analyse (const juce::AudioBuffer<float>& buffer, double sampleRate, Analysis records = {})
{
    AudioQualityAnalyzer::analyze (buffer, sampleRate, records.transient, records.frequency, records.envelope);
    return records;
}

juce::AudioBuffer<float> clickAt1000()
{
    auto click = test::makeSilence (1, 2000);
    click.setSample (0, 1000, 1.0f);
    return click;
}
} // namespace

TEST (AudioQualityAnalyzer, AOneSampleClickIsAStrongTransient)
{
    const auto a = analyse (clickAt1000(), 44100.0);
    EXPECT_EQ (a.transient.start, 0);
    // 1045 is 19 hops of 55, the first hop position past the click at 1000. The hop before it, at
    // 990, still has the click inside its window of 220.
    EXPECT_EQ (a.transient.end, 1045);
    EXPECT_FLOAT_EQ (a.transient.peak, 1.0f);
    // One sample of 1.0 spread over the 1045 samples from start up to, but not including, end:
    // sqrt (1 / 1045) is about 0.031.
    EXPECT_NEAR (a.transient.rms, std::sqrt (1.0 / 1045.0), 1e-6);
    EXPECT_TRUE (a.transient.strong);

    EXPECT_EQ (a.envelope.peakIndex, 1000);
    EXPECT_NEAR (a.envelope.attack, 1000.0 / 44100.0, 1e-7);
    EXPECT_NEAR (a.envelope.decay, 1.0 / 44100.0, 1e-7);
    EXPECT_NEAR (a.envelope.crest, 10.0 * std::log10 (1999.0), 1e-3); // RMS over all but the last sample
}

TEST (AudioQualityAnalyzer, FramingFollowsTheRate)
{
    // The window is 5 ms cut to a whole number, 220.5 to 220, and the hop is a quarter of it. At
    // 1000 Hz 5 ms would be only 5 samples, so the window is held at 8.
    EXPECT_EQ (AudioQualityAnalyzer::framingFor (44100.0).window, 220);
    EXPECT_EQ (AudioQualityAnalyzer::framingFor (44100.0).hop, 55);
    EXPECT_EQ (AudioQualityAnalyzer::framingFor (48000.0).window, 240);
    EXPECT_EQ (AudioQualityAnalyzer::framingFor (48000.0).hop, 60);
    EXPECT_EQ (AudioQualityAnalyzer::framingFor (1000.0).window, 8);
    EXPECT_EQ (AudioQualityAnalyzer::framingFor (1000.0).hop, 2);
}

TEST (AudioQualityAnalyzer, SilenceEndsAtThe30msBoundAndKeepsTheCentroid)
{
    struct Case
    {
        int samples;
        double rate;
        int end;
    };
    // 25 hops pass the 30 ms bound: 25 * 55 > 1323 at 44.1 kHz, 25 * 60 > 1440 at 48 kHz.
    for (const auto& c : { Case { 1376, 44100.0, 1375 }, Case { 5000, 44100.0, 1375 }, Case { 1400, 44100.0, 1375 },
                           Case { 4000, 48000.0, 1500 }, Case { 1501, 48000.0, 1500 } })
    {
        SCOPED_TRACE (c.samples);
        Analysis before;
        // Presets that silence must not overwrite: with no energy there is neither a centroid nor
        // a ratio of peak to RMS to work out.
        before.frequency.centroid = 1234.0f;
        before.envelope.crest = 7.0f;
        const auto a = analyse (test::makeSilence (2, c.samples), c.rate, before);
        EXPECT_EQ (a.transient.start, 0);
        // 24 hops are not enough at either rate: 1320 is below 1323, and 1440 only equals the 1440
        // bound. The cases of 1376 and 1501 samples have the expected end as their very last
        // index.
        EXPECT_EQ (a.transient.end, std::min (c.end, c.samples - 1));
        EXPECT_EQ (a.transient.peak, 0.0f);
        EXPECT_EQ (a.transient.rms, 0.0f);
        EXPECT_FALSE (a.transient.strong);
        EXPECT_EQ (a.frequency.drumType, DetectedDrumType::UNKNOWN);
        EXPECT_EQ (a.frequency.centroid, 1234.0f);
        EXPECT_EQ (a.envelope.peakIndex, 0);
        // No sample stands out as a peak, so the index stays 0 and the decay runs to the last
        // sample.
        EXPECT_NEAR (a.envelope.decay, (c.samples - 1) / c.rate, 1e-6);
        EXPECT_EQ (a.envelope.crest, 7.0f);
    }
}

TEST (AudioQualityAnalyzer, OneFrameEndsWhereItStarts)
{
    // None of these lengths exceeds the 44.1 kHz hop of 55, so there is no second hop position.
    // Start and end are both 0 and the range between them is empty, which is why the peak reads 0
    // despite the 0.8 in the buffer.
    for (const auto samples : { 1, 30, 55 })
    {
        SCOPED_TRACE (samples);
        auto buffer = test::makeSilence (1, samples);
        buffer.setSample (0, samples / 2, 0.8f);
        const auto a = analyse (buffer, 44100.0);
        EXPECT_EQ (a.transient.start, 0);
        EXPECT_EQ (a.transient.end, 0);
        EXPECT_EQ (a.transient.peak, 0.0f);
        EXPECT_EQ (a.transient.rms, 0.0f);
        EXPECT_FALSE (a.transient.strong);
    }
}

TEST (AudioQualityAnalyzer, AnEmptyBufferKeepsTheTransientAndBands)
{
    Analysis before;
    // The strong flag matters here: the same bands without it would classify as UNKNOWN, not KICK.
    before.transient = { 10, 20, 0.5f, 0.1f, true };
    before.frequency.low = 0.7f;
    before.frequency.mid = 0.2f;
    before.frequency.high = 0.1f;
    before.frequency.centroid = 555.0f;
    const auto a = analyse (juce::AudioBuffer<float> (1, 0), 44100.0, before);
    EXPECT_EQ (a.transient.start, 10);
    EXPECT_EQ (a.transient.end, 20);
    EXPECT_EQ (a.transient.peak, 0.5f);
    EXPECT_EQ (a.frequency.low, 0.7f);
    EXPECT_EQ (a.frequency.centroid, 555.0f);
    EXPECT_EQ (a.frequency.drumType, DetectedDrumType::KICK); // recomputed from the unchanged bands
}

TEST (AudioQualityAnalyzer, TheFirstChannelWinsAPeakTie)
{
    auto buffer = test::makeSilence (2, 3000);
    // The tie is between magnitudes, since this one is negative. The channel 1 peak comes earlier
    // in time, so a search ordered by time would give 500.
    buffer.setSample (0, 2000, -0.9f);
    buffer.setSample (1, 500, 0.9f);
    EXPECT_EQ (analyse (buffer, 44100.0).envelope.peakIndex, 2000);
}

TEST (AudioQualityAnalyzer, DrumTypesOfSynthesisedHits)
{
    const auto rate = 44100.0;
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> hit;
        bool strong;
        DetectedDrumType type;
    };
    // The cases come in pairs that differ in strength: low content with and without a hard onset,
    // then high-passed noise that stops after 30 ms against noise that swells to its peak at 0.15
    // s.
    const Case cases[] = {
        { "kick", test::makeKick (rate), true, DetectedDrumType::KICK },
        { "bare sine", test::makeSine (60.0, rate, 0.4, 1, 0.5f), false, DetectedDrumType::UNKNOWN },
        { "30 ms hi-hat", test::makeHighPassedNoise (rate, 0.2, [] (double t) { return t < 0.03 ? 1.0f : 0.0f; }),
          true, DetectedDrumType::HI_HAT },
        { "sustained cymbal",
          test::makeHighPassedNoise (rate, 0.4, [] (double t) { return (float) (0.4 + 0.6 * std::exp (-std::pow ((t - 0.15) / 0.04, 2.0))); }),
          false, DetectedDrumType::CYMBAL },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto a = analyse (c.hit, rate);
        EXPECT_EQ (a.transient.strong, c.strong);
        EXPECT_EQ (a.frequency.drumType, c.type) << a.frequency.describe();
    }
}

TEST (AudioQualityAnalyzer, TheDrumTypeRule)
{
    struct Case
    {
        float low, mid, high;
        bool strong;
        DetectedDrumType type;
    };
    // Equal bands appear with both values of strong to show its effect: high-heavy turns from
    // HI_HAT to CYMBAL. The two strong mid-heavy rows differ in whether low or high is the larger
    // remainder, giving TOM or SNARE.
    const Case cases[] = {
        { 0.0009f, 0.00005f, 0.00004f, true, DetectedDrumType::UNKNOWN }, // total just under 0.001
        { 0.7f, 0.2f, 0.1f, true, DetectedDrumType::KICK },
        { 0.7f, 0.2f, 0.1f, false, DetectedDrumType::UNKNOWN },
        { 0.1f, 0.1f, 0.8f, true, DetectedDrumType::HI_HAT },
        { 0.1f, 0.1f, 0.8f, false, DetectedDrumType::CYMBAL },
        { 0.3f, 0.6f, 0.1f, true, DetectedDrumType::TOM },
        { 0.1f, 0.6f, 0.3f, true, DetectedDrumType::SNARE },
        { 0.1f, 0.6f, 0.3f, false, DetectedDrumType::UNKNOWN },
    };
    for (const auto& c : cases)
    {
        FrequencyProfile profile;
        profile.low = c.low;
        profile.mid = c.mid;
        profile.high = c.high;
        EXPECT_EQ (AudioQualityAnalyzer::classify (profile, c.strong), c.type) << c.low << " " << c.mid << " " << c.high;
    }
    // A value outside the enumerators must still give a text.
    EXPECT_EQ (drumTypeText ((DetectedDrumType) 9), "UNKNOWN");
    EXPECT_EQ (drumTypeText (DetectedDrumType::HI_HAT), "HI-HAT");
}

TEST (AudioQualityAnalyzer, BandEdgesStayBelowNyquistAtLowRates)
{
    // At 8 kHz a 5000 Hz edge lies past Nyquist; the bands must still be finite.
    const auto hit = test::makeNoiseBursts ({ 0.01 }, 0.05, 8000.0, 0.2);
    const auto a = analyse (hit, 8000.0);
    EXPECT_TRUE (std::isfinite (a.frequency.low));
    EXPECT_TRUE (std::isfinite (a.frequency.mid));
    EXPECT_TRUE (std::isfinite (a.frequency.high));
    EXPECT_GT (a.frequency.high, 0.0f);
    EXPECT_LT (a.frequency.high, 1.0f);
}

TEST (AudioQualityAnalyzer, LogsItsThreeLinesWithTheirDecimals)
{
    // The capture has to exist before the analysis runs, or its lines would be missed.
    const test::LogCapture capture;
    analyse (clickAt1000(), 44100.0);
    const auto lines = capture.lines();
    // Stops the test here on a wrong count, because the checks below index the lines.
    ASSERT_EQ (lines.size(), 4);
    EXPECT_EQ (lines[0], "[ANALYZE] [AudioQualityAnalyzer] Starting analysis...");
    EXPECT_EQ (lines[1], "[ANALYZE] [AudioQualityAnalyzer] Transient: start=0, end=1045, peak=1.000, RMS=0.031, strong=YES");
    // Each ? stands for one character, so this fixes two decimals for the bands and one for the
    // centroid without fixing their values.
    EXPECT_TRUE (lines[2].matchesWildcard ("[ANALYZE] [AudioQualityAnalyzer] Frequency: low=0.??, mid=0.??, high=0.??, centroid=*.?Hz, type=*", false))
        << lines[2];
    // 1000 / 44100 s is 22.68 ms, and a decay of one sample, 0.023 ms, rounds to 0.0.
    EXPECT_EQ (lines[3], "[ANALYZE] [AudioQualityAnalyzer] Envelope: attack=22.7ms, decay=0.0ms, crest=33.01dB");
}

} // namespace tx5
