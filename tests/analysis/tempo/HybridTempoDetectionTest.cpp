/*
 * Checks the choice of one tempo from several detectors. run hands the audio to a wavelet detector
 * (DWT) and an inter-onset detector (IOI); when both agree with confidence it stops early,
 * otherwise the loop tempo estimator (LTE) runs and selectFinalTempo applies its rules in order. A
 * beat tracker, if given, may then replace the tempo. The first tests drive the whole path with
 * synthetic clicks, while later ones fill a BPMResult by hand to reach single rules and limits.
 * Log lines prove which stages ran and what audio they saw.
 */
#include "analysis/tempo/HybridTempoDetection.h"

#include "FakeBeatTracker.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{
    // Passes channel 0 only. Without a tracker, just the classical detectors decide.
    BPMResult runOn (const juce::AudioBuffer<float>& audio, double rate, BeatTracker* tracker = nullptr)
    {
        return HybridTempoDetection::run (audio.getReadPointer (0), audio.getNumSamples(), rate, tracker);
    }
} // namespace

TEST (HybridTempoDetection, ShortAudioDefaultsWithoutRunningADetector)
{
    const auto audio = test::makeClickTrack (120.0, 44100.0, 1.9);
    // The tracker offers a valid 90 BPM at 0.9 confidence, which would win if it were asked. The
    // result of 120 and the run count of 0 show that it is not.
    test::FakeBeatTracker tracker ({ true, 90.0, 0.9, {}, { 0.5 } });
    test::LogCapture log;
    const auto result = runOn (audio, 44100.0, &tracker);
    EXPECT_EQ (result.bpm, 120.0f);
    EXPECT_EQ (result.confidence, 0.1f);
    EXPECT_EQ (result.detectorSource, "Default");
    // -1 means that no downbeat is known, since 0 would be a valid time.
    EXPECT_EQ (result.firstDownbeatSec, -1.0);
    EXPECT_TRUE (log.contains ("Audio too short (1.90s), defaulting to 120 BPM"));
    EXPECT_FALSE (log.contains ("[DWTDetector]"));
    EXPECT_FALSE (log.contains ("[IOI]"));
    EXPECT_EQ (tracker.runs, 0);
}

TEST (HybridTempoDetection, ClickTrackExitsEarlyWithThePhaseOfTheFirstClick)
{
    const auto audio = test::makeClickTrack (120.0, 44100.0, 10.0, 1, 0.1);
    test::LogCapture log;
    const auto result = runOn (audio, 44100.0);
    EXPECT_NEAR (result.bpm, 120.0f, 0.05f);
    EXPECT_EQ (result.detectorSource, "DWT+IOI (early-exit, LTE skipped)");
    // The early exit fills the corrected tempo too, although no octave correction took place.
    EXPECT_EQ (result.correctedBPM, result.bpm);
    EXPECT_FALSE (result.octaveCorrected);
    // The onset function comes from the LTE, which this path skips.
    EXPECT_TRUE (result.odf.empty());
    EXPECT_NEAR (result.phaseSec, 0.1, 0.010);
    EXPECT_GT (result.phaseConfidence, 0.9f);
    EXPECT_TRUE (log.contains ("A5 decimate 2x: 44100 Hz -> 22050 Hz"));
    EXPECT_FALSE (log.contains ("--- Final BPM Selection ---"));
    EXPECT_FALSE (result.btTrackerLoaded);
}

TEST (HybridTempoDetection, LongAudioAnalysesAThirtySecondWindowAtAQuarter)
{
    const auto audio = test::makeClickTrack (120.0, 44100.0, 61.0, 1, 0.1);
    test::LogCapture log;
    const auto result = runOn (audio, 44100.0);
    // The window starts at a quarter of the length: 61 / 4 = 15.25 s. At 44100 Hz its 30 s are
    // 1323000 samples, halved to 661500 by the decimation.
    EXPECT_TRUE (log.contains ("A3 window: 30.00s starting at 15.25s of 61.00s")) << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("1323000 -> 661500 samples")) << "the window is decimated after it is cut";
    ASSERT_FALSE (result.ioiOnsetTimesSec.empty());
    // Onsets at 0.1 s and after 60 s lie outside the window from 15.25 to 45.25 s, so they can
    // only come from the whole audio.
    EXPECT_NEAR (result.ioiOnsetTimesSec.front(), 0.1, 0.01) << "IOI sees the whole audio";
    EXPECT_GT (result.ioiOnsetTimesSec.back(), 60.0);
    EXPECT_NEAR (result.bpm, 120.0f, 0.05f);
}

TEST (HybridTempoDetection, AudioAtOrBelowThirtyKilohertzIsNotDecimated)
{
    const auto audio = test::makeClickTrack (100.0, 22050.0, 10.0, 1, 0.1, 32);
    test::LogCapture log;
    const auto result = runOn (audio, 22050.0);
    EXPECT_FALSE (log.contains ("A5 decimate"));
    EXPECT_NEAR (result.bpm, 100.0f, 0.1f);
}

TEST (HybridTempoDetection, SilenceFallsThroughToTheDefault)
{
    test::LogCapture log;
    // Five seconds are long enough for the detectors to run. The confidence of 0, not the 0.1
    // given to short audio, tells this default from the other.
    const auto result = runOn (test::makeSilence (1, 44100 * 5), 44100.0);
    EXPECT_EQ (result.bpm, 120.0f);
    EXPECT_EQ (result.confidence, 0.0f);
    EXPECT_EQ (result.detectorSource, "Default");
    EXPECT_TRUE (log.contains ("Phase optimization skipped (no onset data)"));
}

class TempoFolding : public ::testing::TestWithParam<std::pair<float, float>>
{
};

TEST_P (TempoFolding, BringsTempoIntoSixtyToTwoHundred)
{
    EXPECT_EQ (HybridTempoDetection::foldTempo (GetParam().first), GetParam().second);
}

// The tempo is halved or doubled until it fits: 450 becomes 225 and then 112.5, and 25 becomes 50
// and then 100. Both limits belong to the range, so 60 and 200 stay. Zero must come back
// unchanged, because doubling it would never reach 60.
INSTANTIATE_TEST_SUITE_P (Tempi, TempoFolding,
                          ::testing::Values (std::make_pair (240.0f, 120.0f), std::make_pair (25.0f, 100.0f),
                                             std::make_pair (200.0f, 200.0f), std::make_pair (60.0f, 60.0f),
                                             std::make_pair (450.0f, 112.5f), std::make_pair (0.0f, 0.0f)));

namespace
{
    // Fills only what the DWT and IOI detectors report, so a test can call the selection steps
    // without audio. The LTE and corrected fields keep their defaults unless the test sets them.
    BPMResult detectorsSaid (float dwt, float dwtConfidence, float ioi, float ioiConfidence, int onsets)
    {
        BPMResult r;
        r.dwtBPM = dwt;
        r.dwtConfidence = dwtConfidence;
        r.ioiBPM = ioi;
        r.ioiConfidence = ioiConfidence;
        r.ioiOnsetCount = onsets;
        return r;
    }
} // namespace

TEST (HybridTempoSelection, EarlyExitNeedsTwelveOnsetsElseRuleOneMerges)
{
    auto early = detectorsSaid (120.1f, 0.6f, 120.3f, 0.8f, 14);
    ASSERT_TRUE (HybridTempoDetection::tryEarlyExit (early));
    // The merged tempo is the mean weighted by confidence: (96.24 + 72.06) / 1.4 is about 120.21.
    // The confidence is the larger of the two, not their mean.
    EXPECT_FLOAT_EQ (early.bpm, (0.8f * 120.3f + 0.6f * 120.1f) / 1.4f);
    EXPECT_EQ (early.confidence, 0.8f);
    EXPECT_EQ (early.correctedBPM, early.bpm);

    // The same pair with 11 onsets is refused by the early exit, yet rule 1 must merge it to the
    // same tempo.
    auto late = detectorsSaid (120.1f, 0.6f, 120.3f, 0.8f, 11);
    ASSERT_FALSE (HybridTempoDetection::tryEarlyExit (late));
    HybridTempoDetection::selectFinalTempo (late);
    EXPECT_EQ (late.detectorSource, "DWT+IOI (merged)");
    EXPECT_FLOAT_EQ (late.bpm, early.bpm);
    EXPECT_EQ (late.confidence, 0.8f);

    auto apart = detectorsSaid (120.0f, 0.9f, 120.4f, 0.9f, 20);
    EXPECT_FALSE (HybridTempoDetection::tryEarlyExit (apart)) << "more than 0.3 BPM apart";
    // The tempos are only 0.1 apart and the IOI is sure; the DWT confidence of 0.49 alone prevents
    // the exit.
    auto unsure = detectorsSaid (120.0f, 0.49f, 120.1f, 0.9f, 20);
    EXPECT_FALSE (HybridTempoDetection::tryEarlyExit (unsure));
}

// What the detectors and the octave correction left behind, followed by the tempo, confidence and
// source the rules must choose.
struct SelectionCase
{
    float dwt, dwtConfidence, ioi, ioiConfidence, lte, lteScore, corrected;
    bool octaveCorrected;
    float bpm, confidence;
    const char* source;
};

class HybridTempoRules : public ::testing::TestWithParam<SelectionCase>
{
};

TEST_P (HybridTempoRules, FirstMatchingRuleChooses)
{
    const auto& c = GetParam();
    // The 20 onsets are above the early exit's minimum, so a low onset count plays no part in
    // these cases.
    auto r = detectorsSaid (c.dwt, c.dwtConfidence, c.ioi, c.ioiConfidence, 20);
    r.lteBPM = c.lte;
    r.lteScore = c.lteScore;
    r.correctedBPM = c.corrected;
    r.octaveCorrected = c.octaveCorrected;
    HybridTempoDetection::selectFinalTempo (r);
    EXPECT_FLOAT_EQ (r.bpm, c.bpm);
    EXPECT_FLOAT_EQ (r.confidence, c.confidence);
    EXPECT_EQ (r.detectorSource, c.source);
}

INSTANTIATE_TEST_SUITE_P (
    Rules, HybridTempoRules,
    ::testing::Values (
        // An octave apart: rule 1 does not apply and IOI is not folded against DWT.
        SelectionCase { 64.0f, 0.8f, 128.0f, 0.45f, 0.0f, 0.0f, 64.0f, false, 128.0f, 0.45f, "IOI (direct transient)" },
        SelectionCase { 120.0f, 0.0f, 120.5f, 0.0f, 0.0f, 0.0f, 120.0f, false, 120.0f, 0.0f, "DWT+LTE" },
        SelectionCase { 100.0f, 0.2f, 100.5f, 0.3f, 0.0f, 0.0f, 100.0f, false, 100.0f, 0.2f, "DWT+LTE" },
        SelectionCase { 80.0f, 0.2f, 0.0f, 0.0f, 160.0f, 0.7f, 80.0f, true, 80.0f, 0.7f, "LTE (octave-corrected)" },
        SelectionCase { 0.0f, 0.0f, 90.0f, 0.2f, 0.0f, 0.0f, 0.0f, false, 90.0f, 0.2f, "IOI (fallback)" },
        SelectionCase { 0.0f, 0.05f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, 120.0f, 0.05f, "Default" }));

TEST (HybridTempoSelection, MergeWithoutWeightTakesTheWaveletTempo)
{
    // Rule 1 needs a DWT confidence above 0.3, so the weights can only fail to be positive through a
    // negative IOI confidence; the detectors never report one, the rule still guards the division.
    auto r = detectorsSaid (120.0f, 0.4f, 120.5f, -0.4f, 20);
    HybridTempoDetection::selectFinalTempo (r);
    EXPECT_EQ (r.detectorSource, "DWT");
    EXPECT_EQ (r.bpm, 120.0f);
}

struct FusionCase
{
    bool valid;
    double confidence;
    bool used;
};

class BeatTrackerFusion : public ::testing::TestWithParam<FusionCase>
{
};

TEST_P (BeatTrackerFusion, OverridesTheTempoOnlyWhenConfident)
{
    const auto& c = GetParam();
    // The tracker's tempo of 95.5 is far from the classical 120, so the final value shows clearly
    // which one was kept.
    test::FakeBeatTracker tracker ({ c.valid, 95.5, c.confidence, { 0.2, 0.83 }, { 0.2 } });
    auto r = detectorsSaid (120.0f, 0.8f, 120.0f, 0.8f, 20);
    r.bpm = 120.0f;
    r.confidence = 0.8f;
    r.detectorSource = "DWT+IOI (merged)";
    std::vector<float> samples (1000, 0.0f);
    test::LogCapture log;
    HybridTempoDetection::applyBeatTracker (r, tracker, samples.data(), 1000, 44100.0);

    EXPECT_EQ (tracker.lastNumSamples, 1000);
    // The tracker's own tempo and confidence are recorded in either case; only the fields that
    // drive the result depend on whether it was used.
    EXPECT_EQ (r.btBPM, 95.5);
    EXPECT_EQ (r.btConfidence, c.confidence);
    EXPECT_EQ (r.btUsedForFusion, c.used);
    EXPECT_EQ (r.bpm, c.used ? 95.5f : 120.0f);
    EXPECT_EQ (r.firstDownbeatSec, c.used ? 0.2 : -1.0);
    EXPECT_EQ (r.btBeatTimesSec.size(), c.used ? 2u : 0u);
    // Even when the tracker replaces the tempo, the confidence and the source still describe the
    // classical choice.
    EXPECT_EQ (r.confidence, 0.8f);
    EXPECT_EQ (r.detectorSource, "DWT+IOI (merged)");
    EXPECT_TRUE (log.contains (juce::String ("[BeatAnalysis] Beat This: bpm=95.50 conf=") + juce::String (c.confidence, 3)
                               + " used=" + (c.used ? "1" : "0") + " downbeats=1"));
}

// A confidence of exactly 0.5 is enough and 0.49 is not. A result marked invalid is ignored
// however confident it is.
INSTANTIATE_TEST_SUITE_P (Confidences, BeatTrackerFusion,
                          ::testing::Values (FusionCase { true, 0.5, true }, FusionCase { true, 0.49, false },
                                             FusionCase { false, 0.9, false }));

TEST (BeatTrackerFusionFailure, ThrowingTrackerKeepsTheClassicalResult)
{
    std::vector<float> samples (1000, 0.0f);
    // One case throws a std::exception and the other an int, so catching only standard exceptions
    // would let the second escape.
    for (auto behaviour : { test::FakeBeatTracker::Behaviour::throwStd, test::FakeBeatTracker::Behaviour::throwOther })
    {
        test::FakeBeatTracker tracker ({ true, 95.0, 0.9, {}, {} }, behaviour);
        BPMResult r;
        r.bpm = 128.0f;
        test::LogCapture log;
        HybridTempoDetection::applyBeatTracker (r, tracker, samples.data(), 1000, 44100.0);
        EXPECT_EQ (r.bpm, 128.0f);
        EXPECT_FALSE (r.btUsedForFusion);
        EXPECT_TRUE (log.contains (behaviour == test::FakeBeatTracker::Behaviour::throwStd
                                       ? "Beat This threw std::exception: model exploded"
                                       : "Beat This threw non-std exception"));
    }
}

TEST (HybridTempoDetection, TrackerSeesTheWholeAudioAtItsOwnRate)
{
    const auto audio = test::makeClickTrack (120.0, 44100.0, 61.0, 1, 0.1);
    // 121 BPM lies close to the true 120 but can be told apart from it, so the tempo check proves
    // that the tracker's value was taken.
    test::FakeBeatTracker tracker ({ true, 121.0, 0.7, { 0.1, 0.6 }, { 0.1 } });
    const auto result = runOn (audio, 44100.0, &tracker);
    // 61 s is long enough for the classical detectors to use a window; the tracker must still get
    // every sample.
    EXPECT_EQ (tracker.lastNumSamples, audio.getNumSamples());
    EXPECT_EQ (result.bpm, 121.0f);
    EXPECT_TRUE (result.btUsedForFusion);
    EXPECT_TRUE (result.btTrackerLoaded);
    EXPECT_NEAR (result.phaseSec, 0.1, 0.01) << "the phase comes from the classical tempo";
}

struct LoopStageCase
{
    int hits;
    const char* source;
    float bpm;
};

class HybridLoopStage : public ::testing::TestWithParam<LoopStageCase>
{
};

TEST_P (HybridLoopStage, FewHitsSkipTheEarlyExitAndCarryTheOnsetFunction)
{
    // Under eight hits the inter-onset detector gives nothing, so the loop tempo estimator runs and the
    // choice falls to the octave-corrected DWT and LTE tempos.
    const auto& c = GetParam();
    std::vector<double> times;
    for (int i = 0; i < c.hits; ++i)
        times.push_back (i * 4.0 / c.hits);
    // The hits are spread evenly over 4 s: four of them are 1 s apart, or 60 BPM, and six are
    // 0.667 s apart, or 90 BPM.
    const auto audio = test::makeClicks (times, 44100.0, 4.0, 1, 0.9f, 64);
    test::LogCapture log;
    const auto result = runOn (audio, 44100.0);
    EXPECT_TRUE (log.contains ("[BeatAnalysisService] --- Running LTE Detector ---"));
    EXPECT_TRUE (log.contains ("[LTE] === STARTING LOOP TEMPO ESTIMATION ==="));
    EXPECT_TRUE (log.contains ("[LTE] Sample rate: " + juce::String (22050.0) + " Hz")) << "the analysis rate";
    EXPECT_TRUE (log.contains (") - LOOP DETECTED"));
    EXPECT_TRUE (result.lteDetectedAsLoop);
    EXPECT_GT (result.lteScore, 0.9f);
    // Four seconds at about 100 frames a second give 400 values, with one peak expected for each
    // hit.
    EXPECT_EQ (result.odf.size(), 400u);
    EXPECT_NEAR (result.odfFrameRate, 100.0, 0.5);
    EXPECT_EQ ((int) result.odfPeaks.size(), c.hits);
    EXPECT_EQ (result.detectorSource, c.source);
    EXPECT_NEAR (result.bpm, c.bpm, 0.01f);
}

INSTANTIATE_TEST_SUITE_P (Hits, HybridLoopStage,
                          ::testing::Values (LoopStageCase { 4, "DWT+LTE", 60.0f },
                                             LoopStageCase { 6, "LTE (octave-corrected)", 90.0f }));

TEST (HybridTempoDetection, AWindowedRunCarriesNoOnsetFunction)
{
    // Seven clicks are too few for the early exit, so the LTE runs. The 61 s length brings in the
    // window, and the uneven spacing avoids a regular beat.
    const auto audio = test::makeClicks ({ 3.0, 11.0, 19.5, 26.0, 33.3, 41.0, 52.0 }, 44100.0, 61.0, 1, 0.9f, 64);
    test::LogCapture log;
    const auto result = runOn (audio, 44100.0);
    EXPECT_TRUE (log.contains ("[LTE] Samples: 661500")) << "the LTE sees the decimated 30 s window";
    EXPECT_TRUE (log.contains ("   (ODF skipped on windowed run to avoid relative-coordinate mismatch)"));
    EXPECT_GT (result.lteBPM, 0.0f);
    // Frames of the window would count from 15.25 s, not from the start of the audio. The LTE
    // tempo does not depend on position and is kept, while the onset function, its rate and its
    // peaks stay empty.
    EXPECT_TRUE (result.odf.empty());
    EXPECT_EQ (result.odfFrameRate, 0.0);
    EXPECT_TRUE (result.odfPeaks.empty());
}

TEST (HybridTempoDetection, LoopTempoEstimateIsFoldedAndCopied)
{
    LteAnalysisResult lte;
    lte.isLoop = true;
    // Outside the range of 60 to 200 on purpose, so that the copied tempo shows the folding: 240
    // becomes 120.
    lte.bpm = 240.0f;
    lte.score = 0.85f;
    lte.odf = { 0.0f, 1.0f, 0.0f };
    lte.odfFrameRate = 100.0;
    lte.odfPeaks = { 1 };

    BPMResult whole;
    // The last argument says whether the estimate came from a window. With false, the onset
    // function and its peaks are copied along.
    HybridTempoDetection::applyLoopTempoEstimate (whole, lte, false);
    EXPECT_EQ (whole.lteBPM, 120.0f);
    EXPECT_EQ (whole.lteScore, 0.85f);
    EXPECT_TRUE (whole.lteDetectedAsLoop);
    EXPECT_FALSE (whole.lteTooLong);
    EXPECT_EQ (whole.odf, lte.odf);
    EXPECT_EQ (whole.odfFrameRate, 100.0);
    EXPECT_EQ (whole.odfPeaks, lte.odfPeaks);

    // A clip not classified as a loop still hands over its tempo, folded from 25 to 100. Only the
    // log line tells of the failed classification.
    lte.isLoop = false;
    lte.bpm = 25.0f;
    BPMResult windowed;
    test::LogCapture log;
    HybridTempoDetection::applyLoopTempoEstimate (windowed, lte, true);
    EXPECT_EQ (windowed.lteBPM, 100.0f);
    EXPECT_TRUE (windowed.odf.empty());
    EXPECT_TRUE (log.contains ("   LTE: Not classified as loop (score: 0.850)"));
}

} // namespace tx5
