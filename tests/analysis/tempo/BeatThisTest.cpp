/*
 * Follows the beat tracker from a list of beat times up to its use inside the analysis service.
 * The tempo arithmetic and the model search order are tested without a model; the remaining tests
 * load one, or fail to, and run synthetic pulses through it. Loading is put off until isReady() or
 * a valid run() first needs it, happens once, and its outcome is kept, even a failure. Several
 * tests therefore depend on what is called first, and they read the captured log to see whether a
 * load took place.
 */
#include "analysis/tempo/BeatThis.h"

#include "analysis/tempo/BeatAnalysisService.h"
#include "analysis/tempo/TempoCache.h"
#include "core/EventBus.h"
#include "support/LogCapture.h"
#include "support/OnnxApiOverride.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace tx5
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double rate = 44100.0;

    juce::File contractModel (const char* name = "beat_tracker_band_energy.onnx")
    {
        return juce::File (TX5_TEST_MODELS_DIR).getChildFile (name);
    }

    std::vector<double> evenBeats (int count, double interval, double start = 0.25)
    {
        std::vector<double> beats;
        // Multiplies instead of adding the interval repeatedly, so rounding errors do not build up
        // along the grid.
        for (int i = 0; i < count; ++i)
            beats.push_back (start + i * interval);
        return beats;
    }

    /** Soft-attack low bursts (80 to 250 Hz) every 0.5 s from 0.25 s, with a mid burst (550 and 700 Hz) on
        every fourth: what the contract model reads as beats and downbeats. */
    juce::AudioBuffer<float> pulse (double seconds, int channels = 1, double offsetSeconds = 0.25)
    {
        const auto n = (int) (seconds * rate);
        juce::AudioBuffer<float> audio (channels, n);
        audio.clear();
        constexpr double burstSeconds = 0.2;
        for (int beat = 0;; ++beat)
        {
            // Starts half a burst early so that the loudest point falls on the beat: beat 0 runs
            // from 0.15 to 0.35 s and peaks at 0.25 s.
            const auto start = offsetSeconds + beat * 0.5 - burstSeconds / 2;
            // The only way out of the loop: a burst that would run past the end is left out whole.
            // With 8 s, beat 15 ends at 7.85 s and beat 16 would end at 8.35 s, which leaves 16
            // beats.
            if (start + burstSeconds > seconds)
                break;
            const auto downbeat = beat % 4 == 0;
            for (int i = 0; i < (int) (burstSeconds * rate); ++i)
            {
                const auto t = i / rate;
                // Raised cosine that goes from 0 to 1 at the middle of the burst and back to 0, so
                // there is no click at either edge.
                const auto envelope = 0.5 * (1.0 - std::cos (2.0 * pi * t / burstSeconds));
                auto value = 0.2 * (std::sin (2 * pi * 80 * t) + std::sin (2 * pi * 150 * t) + std::sin (2 * pi * 250 * t));
                if (downbeat)
                    value += 0.3 * (std::sin (2 * pi * 550 * t) + std::sin (2 * pi * 700 * t));
                const auto index = (int) (start * rate) + i;
                for (int c = 0; c < channels; ++c)
                    if (index >= 0 && index < n)
                        audio.setSample (c, index, (float) (envelope * value));
            }
        }
        return audio;
    }

// One list of beat times with the tempo it must give. The logged text is UTF-8 and needs to be
// just a part of a log line; the name becomes part of the test name, so it must be unique and free
// of spaces.
struct BeatTempoCase
{
    const char* name;
    std::vector<double> beats;
    double bpm;
    double confidence;
    bool valid;
    const char* logged;
};

class BeatThisTempo : public ::testing::TestWithParam<BeatTempoCase>
{
};

TEST_P (BeatThisTempo, FromBeatTimes)
{
    const auto& c = GetParam();
    test::LogCapture log;
    // Passes exactly one downbeat, even for an empty beat list, which is why the expected log line
    // ends in downbeats=1.
    const auto result = BeatThis::tempoFromBeats (c.beats, { c.beats.empty() ? 0.0 : c.beats.front() });
    EXPECT_NEAR (result.bpm, c.bpm, 1e-9);
    EXPECT_NEAR (result.confidence, c.confidence, 1e-9);
    EXPECT_EQ (result.valid, c.valid);
    // Checked for invalid results too: a rejected tempo still hands back its beats.
    EXPECT_EQ (result.beatTimesSec, c.beats) << "the beats are kept";
    EXPECT_EQ (result.downbeatTimesSec.size(), 1u);
    EXPECT_TRUE (log.contains (juce::String::fromUTF8 (c.logged))) << log.lines().joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (
    Cases, BeatThisTempo,
    ::testing::Values (
        BeatTempoCase { "twentyEvenBeats", evenBeats (20, 0.5), 120.0, 1.0, true,
                    "[BeatThis] 120.0000 BPM (median=120.0000 mean=120.0000 mean picked), conf=1.00, inliers=20/20, downbeats=1" },
        BeatTempoCase { "twoBeats", { 1.0, 1.5 }, 0.0, 0.0, false, "[BeatThis] Too few beats (2) \xe2\x80\x94 invalid" },
        BeatTempoCase { "sameTime", { 1.0, 1.0, 1.0 }, 0.0, 0.0, false, "[BeatThis] Degenerate median IOI" },
        BeatTempoCase { "exactly30", evenBeats (10, 2.0), 30.0, 1.0, false, "[BeatThis] 30.0000 BPM" },
        BeatTempoCase { "exactly300", evenBeats (10, 0.2), 300.0, 1.0, false, "mean picked" },
        // Seven inliers: no mean; the log shows the median as the mean.
        BeatTempoCase { "sevenInliers", { 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.4, 5.4, 5.6 }, 120.0, 0.7, true,
                    "(median=120.0000 mean=120.0000 median picked), conf=0.70, inliers=7/11" },
        // Intervals 0.4, 0.5, 0.6, 0.7: the upper middle 0.6 is the median.
        BeatTempoCase { "evenCountTakesTheUpperMiddle", { 0.0, 0.4, 0.9, 1.5, 2.2 }, 100.0, 0.25, true, "(median=100.0000" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (BeatThis, MeanOfTheInliersReplacesTheMedianWhenClose)
{
    // A steady 0.5 s grid with one late beat in the middle: the median is one interval, the mean spans all.
    auto beats = evenBeats (12, 0.502);
    // Moving one beat changes two intervals, to 0.522 and 0.482 s. They cancel in a mean, so the
    // result stays at 60 / 0.502, about 119.52 BPM.
    beats[5] += 0.02;
    const auto result = BeatThis::tempoFromBeats (beats, {});
    EXPECT_NEAR (result.bpm, 60.0 / 0.502, 1e-9);
}

TEST (BeatThis, ModelSearchOrder)
{
    const auto root = test::makeTempFolder ("search");
    const auto program = root.getChildFile ("bin");
    const auto resources = root.getChildFile ("res");
    const auto work = root.getChildFile ("work");
    const auto user = root.getChildFile ("user");
    // The list is built from the folders alone; none of these files exists, and the order is the
    // search priority.
    const auto candidates = BeatThis::modelCandidates (program, resources, work, user);
    EXPECT_EQ (candidates, (juce::Array<juce::File> { program.getChildFile ("models/beat_this.onnx"),
                                                      program.getChildFile ("beat_this.onnx"),
                                                      resources.getChildFile ("models/beat_this.onnx"),
                                                      work.getChildFile ("third_party/beat_this/models/beat_this.onnx"),
                                                      user.getChildFile ("models/beat_this.onnx") }));

    // With no model anywhere the first candidate is named.
    const auto found = BeatThis::findModelFile();
    // findModelFile() takes no folders, so this holds only on a machine with no model in the real
    // search places.
    EXPECT_FALSE (found.existsAsFile());
    EXPECT_EQ (found.getFileName(), "beat_this.onnx");
    EXPECT_EQ (found.getParentDirectory().getFileName(), "models");
}

TEST (BeatThis, FailedLoadsAreRecordedAndNeverRetried)
{
    const auto folder = test::makeTempFolder ("beatthis");
    const auto text = folder.getChildFile ("beat_this.onnx");
    ASSERT_TRUE (text.replaceWithText ("not a model"));
    const auto missing = folder.getChildFile ("absent/beat_this.onnx");
    const auto audio = pulse (3.0);

    struct Case
    {
        juce::File model;
        juce::String error;
    };
    // The two cases fail at different points: the first before the runtime is asked to load
    // anything, the second inside it.
    for (const auto& c : { Case { missing, "Model file not found: " + missing.getFullPathName() },
                           Case { text, "ONNX init failed: ONNX Runtime error: " } })
    {
        test::LogCapture log;
        BeatThis tracker (c.model);
        // This first call does the load attempt, so the error text and the log lines below exist
        // only after it.
        EXPECT_FALSE (tracker.isReady());
        EXPECT_TRUE (tracker.getLastError().startsWith (c.error)) << tracker.getLastError();
        EXPECT_TRUE (log.contains ("[BeatThis] " + c.error));

        // The missing model's folder does not exist yet, and the copy below needs it.
        ASSERT_TRUE (c.model.getParentDirectory().createDirectory());
        ASSERT_TRUE (contractModel().copyFileTo (c.model)) << "a model appearing later is not loaded";
        for (int i = 0; i < 2; ++i)
            EXPECT_FALSE (tracker.run (audio, rate).valid);
        EXPECT_EQ (log.count (juce::String::fromUTF8 ("[BeatThis] Engine not initialised \xe2\x80\x94 returning invalid result")), 2);
        // The text file was handed to the runtime once and the missing file not at all; neither
        // the good model now in place nor the two runs add another attempt.
        EXPECT_EQ (log.count ("Loading ONNX model"), c.error.startsWith ("ONNX") ? 1 : 0);
        EXPECT_FALSE (tracker.isReady());
    }
}

TEST (BeatThis, RuntimeWithoutTheHeadersApiFailsTheLoad)
{
    using Runtime = test::ScopedOnnxApiOverride::Runtime;
    for (const auto runtime : { Runtime::missing, Runtime::older })
    {
        // Built before the override starts, which works because construction does not load the
        // model.
        BeatThis tracker (contractModel());
        {
            const test::ScopedOnnxApiOverride override (runtime);
            // The first call has to fall inside this scope: it triggers the load while the runtime
            // is replaced, and the failure is then kept after the scope ends.
            EXPECT_FALSE (tracker.isReady());
        }
        EXPECT_TRUE (tracker.getLastError().startsWith ("ONNX init failed: ")) << tracker.getLastError();
        EXPECT_FALSE (tracker.isReady()) << "not retried once the runtime is back";
    }
}

TEST (BeatThis, InvalidInputIsRejectedBeforeLoading)
{
    test::LogCapture log;
    BeatThis tracker (contractModel());
    juce::AudioBuffer<float> empty;
    EXPECT_FALSE (tracker.run (empty, rate).valid);
    EXPECT_FALSE (tracker.run (pulse (1.0), 0.0).valid);
    EXPECT_EQ (log.count ("[BeatThis] Invalid input buffer/sampleRate"), 2);
    // Both rejected calls came before any load, so bad input costs no session and does not use up
    // the single attempt.
    EXPECT_FALSE (log.contains ("Loading ONNX model"));

    // 0.5 Hz passes the check but truncates to 0, which the pipeline refuses.
    const auto result = tracker.run (pulse (1.0), 0.5);
    EXPECT_FALSE (result.valid);
    EXPECT_EQ (result.bpm, 0.0);
    EXPECT_TRUE (log.contains ("[BeatThis] Inference threw: Processing error: Failed to resample audio"));
}

TEST (BeatThis, TracksPulsesThroughARealSession)
{
    test::LogCapture log;
    BeatThis tracker (contractModel());
    // Triggers the load, so the success line is in the log before the first run.
    ASSERT_TRUE (tracker.isReady());
    EXPECT_TRUE (log.contains ("[BeatThis] ONNX session initialised successfully"));

    const auto result = tracker.run (pulse (8.0, 2), rate);
    // 8 s at 44100 Hz is 352800, so the count is per channel and not the 705600 values of both.
    EXPECT_TRUE (log.contains ("[BeatThis] Running inference on 352800 samples @ 44100"));
    ASSERT_TRUE (result.valid);
    EXPECT_NEAR (result.bpm, 120.0, 0.5);
    EXPECT_GT (result.confidence, 0.9);
    ASSERT_EQ (result.beatTimesSec.size(), 16u);
    // The tolerance is just over one frame of 0.02 s, the finest step in which beats are reported.
    for (size_t i = 0; i < result.beatTimesSec.size(); ++i)
        EXPECT_NEAR (result.beatTimesSec[i], 0.25 + 0.5 * (double) i, 0.021) << i;
    ASSERT_EQ (result.downbeatTimesSec.size(), 4u);
    // Exact equality holds because downbeats are moved onto beats; with one every fourth beat they
    // are beats 0, 4, 8 and 12.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (result.downbeatTimesSec[i], result.beatTimesSec[4 * i]) << "downbeats sit on beats";
}

TEST (BeatThis, ConcurrentFirstCallsShareOneLoadAndRunTogether)
{
    test::LogCapture log;
    BeatThis tracker (contractModel());
    const auto audio = pulse (4.0);
    // Sized before the threads start, because each one keeps a reference to its own element and
    // growing the vector would invalidate it.
    std::vector<BeatTracker::Result> results (4);
    std::vector<std::thread> threads;
    // No isReady() call comes first, so the four threads compete for the first load.
    for (auto& result : results)
        threads.emplace_back ([&tracker, &audio, &result] { result = tracker.run (audio, rate); });
    // The results may be read only after the joins, as the threads write them without a lock.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (log.count ("Loading ONNX model"), 1);
    for (const auto& result : results)
    {
        EXPECT_TRUE (result.valid);
        EXPECT_EQ (result.beatTimesSec, results.front().beatTimesSec);
    }
}

// Empties the tempo cache folder before each test, so an entry left by an earlier run cannot stand
// in for a fresh analysis.
class BeatThisInService : public ::testing::Test
{
protected:
    void SetUp() override { TempoCache::getCacheFolder().deleteRecursively(); }
};

TEST_F (BeatThisInService, ServiceFusesTheTrackersTempoAndDownbeats)
{
    EventBus bus;
    test::LogCapture log;
    // Declared after the bus it points to, so the service is destroyed first.
    BeatAnalysisService service (&bus, [] { return std::make_unique<BeatThis> (contractModel()); });
    service.initialise();
    EXPECT_TRUE (log.contains ("[BeatAnalysis] Beat This detector ready"));

    const auto result = service.detectBPM (pulse (8.0, 1, 0.3), rate);
    EXPECT_TRUE (result.btTrackerLoaded);
    EXPECT_TRUE (result.btUsedForFusion);
    EXPECT_NEAR (result.bpm, 120.0f, 0.5f);
    EXPECT_EQ (result.btDownbeatTimesSec.size(), 4u);
    // The pulses start at 0.3 s instead of the usual 0.25 s. That shift is larger than the
    // tolerance, so a downbeat stuck at the default place would fail.
    EXPECT_NEAR (result.firstDownbeatSec, 0.3, 0.021);
}

TEST_F (BeatThisInService, ServiceWithoutAFactoryMakesABeatThisThatFindsNoModelHere)
{
    EventBus bus;
    test::LogCapture log;
    BeatAnalysisService service (&bus);
    service.initialise();
    // Rests on the same condition as the search test: no model in the real search places.
    EXPECT_TRUE (log.contains ("[BeatThis] Model file not found: "));
    EXPECT_TRUE (log.contains ("[BeatAnalysis] Beat This model failed to load"));
}

} // namespace
} // namespace tx5
