/*
 * Runs the coordinator with its real slicing backend on synthetic drum loops and checks the files
 * and events that come out. A test writes a generated WAV into a temporary folder, enqueues it in
 * one of the job modes, blocks on the event log until a result or an error arrives, and then
 * compares the progress trail, the result payload and, in places, the output folder on disk. The
 * two full-song tests also share one model file in the user data folder, so each of them puts that
 * file into the state it needs before enqueuing.
 */
#include "ProcessingTestSupport.h"

#include "core/platform/UserFolders.h"
#include "separation/DefaultSlicingBackend.h"

namespace tx5
{

namespace
{
constexpr double rate = 44100.0;

/** The coordinator with the program's own slicer and tempo analysis, on generated drum loops. */
class ProcessingRealJobs : public ::testing::Test
{
protected:
    // The event log is a member and has subscribed by the time this body runs, so whatever the
    // service publishes from here on is recorded.
    ProcessingRealJobs() { service_.initialise(); }
    ~ProcessingRealJobs() override { service_.shutdown(); }

    /** Kick-like bursts on every beat and noise hats on the off-beats, stereo. */
    static juce::AudioBuffer<float> drumLoop (double bpm, double seconds)
    {
        // At 120 BPM a beat lasts 0.5 s, so a 4 s loop gets kicks at 0.0, 0.5 and so on to 3.5 and
        // hats at 0.25 to 3.75, eight of each.
        const auto beat = 60.0 / bpm;
        std::vector<double> kicks, hats;
        // The 0.1 s margin keeps a kick from starting right at the end, where it would be cut to a
        // fragment.
        for (double t = 0.0; t < seconds - 0.1; t += beat)
        {
            kicks.push_back (t);
            hats.push_back (t + beat * 0.5);
        }
        auto loop = test::makeNoiseBursts (hats, 0.03, rate, seconds, 2, 0.3f);
        // Kicks are mixed into the left channel only; the copy below then overwrites the right
        // channel, so both sides end up identical, hats included.
        for (const auto t : kicks)
            loop.addFrom (0, 0, test::makeSine (60.0, rate, seconds, 1, 0.8f, t, 0.12), 0, 0, loop.getNumSamples());
        loop.copyFrom (1, 0, loop, 0, 0, loop.getNumSamples());
        return loop;
    }

    juce::File writeInput (const juce::String& name, const juce::AudioBuffer<float>& audio)
    {
        const auto file = folder_.getChildFile (name);
        EXPECT_TRUE (test::writeAudioFile (file, audio, rate));
        return file;
    }

    // The bus comes first because the service and the log refer to it. Members are destroyed in
    // reverse, so the log can still unsubscribe from a living bus.
    EventBus bus_;
    ProcessingCoordinatorService service_ { bus_, std::make_unique<DefaultSlicingBackend>() };
    test::ProcessingEventLog log_ { bus_ };
    juce::File folder_ = test::makeTempFolder ("real_jobs");
};
} // namespace

TEST_F (ProcessingRealJobs, DrumSliceWritesOneFilePerHitIntoAFreshTobrixFolder)
{
    const auto input = writeInput ("loop.wav", drumLoop (120.0, 4.0));
    service_.enqueue (input, ProcessingCoordinatorService::drumSlice, {});
    ASSERT_TRUE (log_.waitForEnd());

    const auto summary = log_.summary();
    // The whole trail is pinned, order included. Visualisation events are left out of the summary
    // and are checked separately below.
    EXPECT_EQ (summary.joinIntoString ("|"), "5 Queued|10 Analyzing drum stem...|90 Finalizing...|100 Done|result");
    const auto result = log_.lastOf ("processing.result");
    const auto outputs = test::CoordinatorFixture::namesOf (result["outputs"]);
    // Eight kicks are the minimum; the hats may add further hits, so the exact number is left
    // open.
    EXPECT_GE (outputs.size(), 8);
    EXPECT_EQ (outputs[0], "sample_000.wav");
    const auto outputDir = juce::File (result["outputDir"].toString());
    EXPECT_TRUE (outputDir.getFileName().startsWith ("tobrix_"));
    // As many WAV files on disk as in the payload shows that the folder held nothing from an
    // earlier run and that no file goes unreported.
    EXPECT_EQ (outputDir.getNumberOfChildFiles (juce::File::findFiles, "*.wav"), outputs.size());

    const auto events = log_.events();
    EXPECT_TRUE (std::any_of (events.begin(), events.end(), [] (const auto& e)
                              { return e.topic == "processing.viz" && e.payload["type"] == "slices"; }));
}

TEST_F (ProcessingRealJobs, TempoFirstEstimatesTheTempoAndCutsLoopsBesideTheHits)
{
    // A bar at 120 BPM lasts 2 s, so 16.5 s leaves room for the 8 s loop of four bars expected
    // below.
    const auto input = writeInput ("loop.wav", drumLoop (120.0, 16.5));
    service_.enqueue (input, ProcessingCoordinatorService::tempoFirst, {});
    ASSERT_TRUE (log_.waitForEnd (1, 30000));

    const auto result = log_.lastOf ("processing.result");
    // Without a result the payload is void and not an object; the summary printed here then shows
    // how far the job came or which error ended it.
    ASSERT_TRUE (result.isObject()) << log_.summary().joinIntoString ("|");
    const auto bpm = (double) result["bpm"];
    EXPECT_NEAR (bpm, 120.0, 2.0);
    // The percentage falls from 85 back to 75 after the tempo step, so progress in this mode
    // doesn't rise steadily.
    EXPECT_EQ (log_.summary().joinIntoString ("|"), "5 Queued|10 Analyzing drum stem...|85 tempo|75 Detecting loops...|"
                                                    "80 Slicing loops and samples...|90 Finalizing...|100 Done|result");

    const auto outputs = test::CoordinatorFixture::namesOf (result["outputs"]);
    EXPECT_EQ ((int) result["totalSlices"], outputs.size());
    const auto loops = std::count_if (outputs.begin(), outputs.end(), [] (const juce::String& n) { return n.startsWith ("LOOP_"); });
    EXPECT_GE (loops, 1);
    // The name is built from the reported tempo, since the estimate may be off by up to 2 BPM and
    // the file name carries it to one decimal.
    EXPECT_TRUE (outputs.contains ("LOOP_001_4bar_" + juce::String (bpm, 1) + "bpm.wav")) << outputs.joinIntoString (", ");
}

TEST_F (ProcessingRealJobs, GridSliceCutsTheSelectionAtTheUsersPoints)
{
    const auto input = writeInput ("take.wav", drumLoop (100.0, 4.8));
    BeatGridInfo grid;
    grid.bpmResult.bpm = 100.0f;
    // At 100 BPM a beat is 0.6 s, so the selection from 0.0 to 2.4 s is one bar of four beats,
    // which gives the "1bar" in the loop's name.
    grid.detectedLoops.push_back ({ 0.0, 2.4, 0, 1, 0.9f });
    service_.enqueue (input, ProcessingCoordinatorService::gridSlice, grid, { 0.0, 0.6, 1.2, 1.8, 2.4 });
    ASSERT_TRUE (log_.waitForEnd());

    const auto result = log_.lastOf ("processing.result");
    // Five points enclose only four gaps, yet five slices are expected: the last point, at 2.4 s,
    // opens a slice too, because the take runs on to 4.8 s.
    EXPECT_EQ (test::CoordinatorFixture::namesOf (result["outputs"]),
               juce::StringArray ({ "LOOP_001_1bar_100bpm.wav", "slice_001_100bpm.wav", "slice_002_100bpm.wav",
                                    "slice_003_100bpm.wav", "slice_004_100bpm.wav", "slice_005_100bpm.wav" }));
    EXPECT_EQ ((int) result["totalLoops"], 1);
}

TEST_F (ProcessingRealJobs, FullSongSeparatesTheSongAndSlicesItsDrumStem)
{
    const auto models = getUserDataFolder().getChildFile ("models");
    ASSERT_TRUE (models.createDirectory());
    const auto model = models.getChildFile ("htdemucs.onnx");
    // An older copy is removed first so that the job surely runs with the small test model.
    model.deleteFile();
    ASSERT_TRUE (juce::File (TX5_TEST_MODELS_DIR).getChildFile ("separation_identity_drums.onnx").copyFileTo (model));

    const auto song = writeInput ("Real Song.wav", drumLoop (120.0, 1.5));
    service_.enqueue (song, ProcessingCoordinatorService::fullSong, {});
    ASSERT_TRUE (log_.waitForEnd (1, 60000));
    // Removed before the remaining assertions, since a failing ASSERT leaves the test at once and
    // would keep the model in the shared folder.
    model.deleteFile();

    const auto summary = log_.summary();
    // Only the two ends of the trail are pinned; the steps between them are free to change.
    ASSERT_EQ (summary[summary.size() - 1], "result") << summary.joinIntoString ("|");
    EXPECT_EQ (summary[0], "5 Queued");
    EXPECT_EQ (summary[1], "0 Queued");
    EXPECT_EQ (summary[summary.size() - 2], "100 Done");

    const auto result = log_.lastOf ("processing.result");
    EXPECT_EQ (juce::File (result["drumStemFile"].toString()).getFileName(), "Real Song_Drums.wav");
    EXPECT_GE (test::CoordinatorFixture::namesOf (result["outputs"]).size(), 1);
    EXPECT_TRUE (juce::File (result["outputDir"].toString()).isDirectory());
}

TEST_F (ProcessingRealJobs, FullSongWithoutTheModelFails)
{
    // Deleting the file here keeps this test independent of whether the full-song test ran before
    // it.
    getUserDataFolder().getChildFile ("models/htdemucs.onnx").deleteFile();
    const auto song = writeInput ("No Model.wav", drumLoop (120.0, 1.0));
    service_.enqueue (song, ProcessingCoordinatorService::fullSong, {});
    ASSERT_TRUE (log_.waitForEnd (1, 30000));
    // If no error was logged, the lookup yields an empty string and the comparison fails cleanly.
    EXPECT_EQ (log_.lastOf ("processing.error")["code"].toString(), "full_song_failed");
    EXPECT_TRUE (log_.lastOf ("processing.error")["msg"].toString().startsWith ("ONNX model not found"));
}

} // namespace tx5
