/*
 * Runs LoopDetector on synthetic audio and checks its loop starts, onsets and log lines. Full runs
 * mostly go through detectOn, which uses a fresh detector, while onset detection, correlation and
 * the choice of loop length are also called directly as static functions. Expected positions
 * follow from 44100 Hz and 120 BPM, where a beat is 22050 samples, a bar 88200 and an onset hop
 * 441. The last test checks the order of the log lines from three slicing analysers.
 */
#include "analysis/tempo/LoopDetector.h"

#include "analysis/tempo/SlicingAnalysers.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{
namespace
{
    constexpr double rate = 44100.0;

    // A 120 BPM groove: a kick on every bar start from firstKickSample, quiet hats on the other beats.
    juce::AudioBuffer<float> makeGroove (double seconds, int firstKickSample)
    {
        auto audio = test::makeSilence (1, (int) (seconds * rate));
        const auto beat = 22050;
        // The remainder puts the first hit on the earliest beat of the grid, so hats come before
        // the first kick when that kick is more than a beat in.
        for (int start = firstKickSample % beat; start < audio.getNumSamples(); start += beat)
        {
            // The second condition is needed because a beat lying whole bars before
            // firstKickSample also has remainder 0.
            const auto isKick = (start - firstKickSample) % (4 * beat) == 0 && start >= firstKickSample;
            // A hit lasts at most 4000 samples, less than a beat, so hits do not overlap and the
            // bars from the first kick on repeat exactly.
            for (int i = 0; i < 4000 && start + i < audio.getNumSamples(); ++i)
            {
                const auto t = i / rate;
                const auto value = isKick ? 0.9 * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t) * std::exp (-t * 20.0)
                                          : 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 7000.0 * t) * std::exp (-t * 300.0);
                audio.addSample (0, start + i, (float) value);
            }
        }
        return audio;
    }

    LoopDetector::Result detectOn (const juce::AudioBuffer<float>& audio, double bpm = 120.0)
    {
        LoopDetector detector;
        return detector.detectLoops (audio.getReadPointer (0), audio.getNumSamples(), rate, bpm);
    }
} // namespace

TEST (LoopDetector, FourBarBoundariesFromTheFirstDownbeat)
{
    test::LogCapture log;
    // 15 s are 661500 samples, which hold 120 whole segments of 5512. Kicks fall at 16536 + k x
    // 88200 for k = 0 to 7, the last at 633936. Segment 3 starts at 3 x 5512 = 16536, exactly on
    // the first kick.
    const auto result = detectOn (makeGroove (15.0, 16536));
    EXPECT_TRUE (log.contains ("Bar: 2.000s (88200 samples)"));
    EXPECT_TRUE (log.contains ("Loop: 8.0000s (352800 samples)"));
    EXPECT_TRUE (log.contains ("Computed energy envelope (120 segments)")) << "16 segments of 5512 per bar";
    EXPECT_TRUE (log.contains ("Best phase: segment 3"));
    for (const auto* lag : { "1 bar(s) = 2.000s", "2 bar(s) = 4.000s", "4 bar(s) = 8.000s" })
        EXPECT_TRUE (log.contains (lag)) << lag;
    EXPECT_FALSE (log.contains ("8 bar(s)")) << "a lag past the end is skipped";

    // Segment 3 starts at 16536; the kick's onset frame (441-sample hops) lies within half a segment.
    EXPECT_TRUE (log.contains ("Snapped to nearest onset: "));
    // Starts near 16536 and 369336 fit; a third near 722136 would lie past the end.
    ASSERT_EQ (result.loopStarts.size(), 2u);
    EXPECT_NEAR ((double) result.loopStarts[0], 16536.0, 882.0);
    EXPECT_EQ (result.loopStarts[0] % 441, 0) << "an onset position";
    EXPECT_EQ (result.loopStarts[1] - result.loopStarts[0], 352800);
    EXPECT_EQ (result.bpm, 120.0);
    EXPECT_EQ (result.onsets.front(), 0) << "the start counts as a hit";
    EXPECT_GE (result.onsets.size(), 8u) << "every kick";
    EXPECT_TRUE (std::is_sorted (result.onsets.begin(), result.onsets.end()));
}

TEST (LoopDetector, FewerThanTwoBarsStartAtZero)
{
    test::LogCapture log;
    // 3.5 s hold 1.75 bars of 2 s, so the kick at 11025 does not become the start.
    const auto result = detectOn (makeGroove (3.5, 11025));
    EXPECT_TRUE (log.contains ("Less than 2 bars, using position 0"));
    ASSERT_FALSE (result.loopStarts.empty());
    EXPECT_EQ (result.loopStarts[0], 0);
}

TEST (LoopDetector, WeakRepetitionFallsBackToTheTargetLength)
{
    test::LogCapture log;
    // Ten seconds are five bars, long enough to compare lags of one, two and four bars, so it is
    // the weak correlation and not the length that leads to the fallback.
    const auto noise = test::makeNoiseBursts ({ 0.0 }, 10.0, rate, 10.0);
    const auto result = detectOn (noise);
    EXPECT_TRUE (log.contains ("Low correlation, using default 4-bar loops"));
    EXPECT_EQ (result.barsPerLoop, 4);
}

TEST (LoopDetector, SilenceGivesOnlyTheStartAsOnset)
{
    const auto result = detectOn (test::makeSilence (1, (int) (10 * rate)));
    EXPECT_EQ (result.onsets, (std::vector<juce::int64> { 0 }));
    ASSERT_FALSE (result.loopStarts.empty());
    EXPECT_EQ (result.loopStarts[0], 0);
}

TEST (LoopDetector, InvalidTempoOrRateFindsNothing)
{
    const auto groove = makeGroove (5.0, 0);
    LoopDetector detector;
    // Both lists stay empty here, whereas silence still yields a start and an onset at 0, so a
    // caller can tell refused arguments from quiet audio.
    for (const auto& [sampleRate, bpm] : { std::make_pair (rate, 0.0), std::make_pair (0.0, 120.0), std::make_pair (rate, -5.0) })
    {
        const auto result = detector.detectLoops (groove.getReadPointer (0), groove.getNumSamples(), sampleRate, bpm);
        EXPECT_TRUE (result.loopStarts.empty());
        EXPECT_TRUE (result.onsets.empty());
    }
}

// Correlations for loops of one, two and four bars. The test adds eight bars at a fixed 0.5, which
// no case expects to win.
struct LoopLengthCase
{
    float oneBar, twoBars, fourBars;
    int expectedBars;
};

class LoopLengthChoice : public ::testing::TestWithParam<LoopLengthCase>
{
};

TEST_P (LoopLengthChoice, FavoursFourAndTwoBarsSlightly)
{
    const auto& c = GetParam();
    const auto [bars, correlation] = LoopDetector::pickLoopLength ({ { 1, c.oneBar }, { 2, c.twoBars }, { 4, c.fourBars }, { 8, 0.5f } });
    EXPECT_EQ (bars, c.expectedBars);
}

INSTANTIATE_TEST_SUITE_P (Scores, LoopLengthChoice,
                          ::testing::Values (LoopLengthCase { 0.80f, 0.78f, 0.74f, 2 }, LoopLengthCase { 0.80f, 0.78f, 0.75f, 4 },
                                             LoopLengthCase { 0.95f, 0.5f, 0.5f, 1 }));

TEST (LoopDetectorSteps, StartIsAddedOnlyWhenTheFirstOnsetIsLate)
{
    // One click inside frame 1 (samples 441 to 1322) and not frame 0: its onset is 441, within one hop.
    const auto early = test::makeClicks ({ 900.0 / rate }, rate, 1.0, 1, 0.9f, 64);
    EXPECT_EQ (LoopDetector::detectOnsets (early.getReadPointer (0), early.getNumSamples(), rate),
               (std::vector<juce::int64> { 441 }));

    // The click at sample 2000 first enters frame 3 (samples 1323 to 2204). That is more than one
    // hop from the start, so 0 is put in front.
    const auto late = test::makeClicks ({ 2000.0 / rate }, rate, 1.0, 1, 0.9f, 64);
    EXPECT_EQ (LoopDetector::detectOnsets (late.getReadPointer (0), late.getNumSamples(), rate),
               (std::vector<juce::int64> { 0, 1323 }));
}

TEST (LoopDetectorSteps, OnsetsKeepFiftyMillisecondsApart)
{
    // The click at 0.13 s follows the first by 30 ms and is dropped; what remains is the added 0,
    // then 0.1 and 0.3 s.
    const auto clicks = test::makeClicks ({ 0.1, 0.13, 0.3 }, rate, 1.0, 1, 0.9f, 64);
    const auto onsets = LoopDetector::detectOnsets (clicks.getReadPointer (0), clicks.getNumSamples(), rate);
    ASSERT_EQ (onsets.size(), 3u);
    EXPECT_EQ (onsets[0], 0);
    EXPECT_NEAR ((double) onsets[1], 0.1 * rate, 441.0);
    EXPECT_NEAR ((double) onsets[2], 0.3 * rate, 441.0);
}

TEST (LoopDetectorSteps, NormalisedCorrelationOfARepeatIsOne)
{
    const auto groove = makeGroove (10.0, 0);
    const auto* x = groove.getReadPointer (0);
    // A lag of 88200 is one bar, and the bars of this groove are identical. A lag equal to the
    // signal's length leaves no overlap and a length of 0 leaves nothing to compare; both must
    // give 0, not NaN.
    EXPECT_NEAR (LoopDetector::normalisedCorrelation (x, groove.getNumSamples(), 88200, 100000), 1.0f, 1e-5f);
    EXPECT_EQ (LoopDetector::normalisedCorrelation (x, groove.getNumSamples(), groove.getNumSamples(), 100000), 0.0f);
    EXPECT_EQ (LoopDetector::normalisedCorrelation (x, groove.getNumSamples(), 100, 0), 0.0f);
}

TEST (SlicingAnalysers, AnnounceThemselves)
{
    test::LogCapture log;
    {
        // The block destroys the three objects before the lines are read, so a message from a
        // destructor would fail the comparison too. The divider and the slicer each log an
        // analyser line before their own.
        TempoAnalyzer tempo;
        LoopDivider divider;
        BeatAlignedSlicer slicer;
    }
    EXPECT_EQ (log.lines(), juce::StringArray ({ "[TempoAnalyzer] Initialized", "[TempoAnalyzer] Initialized", "[LoopDivider] Created",
                                                 "[TempoAnalyzer] Initialized", "[BeatAlignedSlicer] Created" }));
}

} // namespace tx5
