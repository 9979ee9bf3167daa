/*
 * Runs whole tempo-first jobs through the processing coordinator and checks the logged events, the
 * files written and the result payload. A test writes an input, sets what the fixture's backend
 * reports, calls runJob and reads the outputs back from disk. A grid that holds loops makes the
 * job cut those loops; otherwise the tempo comes from the backend, and loops and onset slices are
 * cut from its sections. The outputs start with three drum hits, followed by loops and slices,
 * with 808 files at the end.
 */
#include "ProcessingTestSupport.h"

namespace tx5
{

namespace
{
constexpr double rate = 44100.0;

class TempoFirstJob : public test::CoordinatorFixture
{
protected:
    // Blocks until the job has ended, so the log and the output files can be inspected right after
    // it. Backend fields must be set before the call.
    juce::var runJob (const juce::File& input, const BeatGridInfo& grid = {})
    {
        enqueueWhenIdle (input, ProcessingCoordinatorService::tempoFirst, grid);
        EXPECT_TRUE (log.waitForEnd());
        return log.lastOf ("processing.result");
    }

    juce::var tempoReport() const
    {
        for (const auto& e : log.events())
            if (e.topic == "processing.progress" && e.payload["step"] == "tempo")
                return e.payload;
        return {};
    }

    // Rebuilds the mono signal the backend should have received. It reads the written file, not
    // the source buffer, so the file's rounding is on both sides of the exact comparison. Only
    // channels 0 and 1 are averaged; a mono file passes through unscaled.
    static std::vector<float> monoOf (const juce::File& file)
    {
        double fileRate = 0;
        int bits = 0;
        const auto audio = readBack (file.getFullPathName(), fileRate, bits);
        std::vector<float> mono ((size_t) audio.getNumSamples());
        for (int i = 0; i < audio.getNumSamples(); ++i)
            mono[(size_t) i] = audio.getNumChannels() == 1 ? audio.getSample (0, i)
                                                           : (audio.getSample (0, i) + audio.getSample (1, i)) * 0.5f;
        return mono;
    }

    // Loop times and offset share one time base: a loop at 12 s with an offset of 10 s begins 2 s
    // into the input.
    static BeatGridInfo gridWithLoops (std::vector<DetectedLoop> loops, double offset, float bpm = 120.0f)
    {
        BeatGridInfo grid;
        grid.bpmResult.bpm = bpm;
        grid.detectedLoops = std::move (loops);
        grid.selectionOffset = offset;
        return grid;
    }
};
} // namespace

TEST_F (TempoFirstJob, GridPathCutsThePreviewLoopsInTheSelectionsTimeBase)
{
    const auto source = test::makeSine (110.0, rate, 4.0, 2);
    const auto input = writeInput ("selection.wav", source);
    const auto grid = gridWithLoops ({ { 10.0, 12.0, 0, 4, 0.9f },   // samples 0 .. 2 s of the selection
                                       { 12.0, 15.0, 1, 2, 0.8f },   // runs past the end: cut at the end
                                       { 14.0, 16.0, 2, 4, 0.7f },   // starts at the end: skipped
                                       { 9.0, 11.0, 3, 4, 0.6f } },  // starts before the selection: skipped
                                     10.0);
    const auto result = runJob (input, grid);

    // Events are compared in the order sent, and percentages may go back: the tempo step reports
    // 85 before slicing reports 80.
    EXPECT_EQ (log.summary().joinIntoString ("|"),
               "5 Queued|10 Analyzing drum stem...|85 tempo|80 Slicing loops from preview...|90 Finalizing...|100 Done|result");
    const auto tempo = tempoReport();
    EXPECT_EQ (tempo["msg"].toString(), "Tempo: 120.0 BPM (from preview)");
    EXPECT_EQ ((double) tempo["bpm"], 120.0);

    EXPECT_EQ (namesOf (result["outputs"]), juce::StringArray ({ "sample_000.wav", "sample_001.wav", "sample_002.wav",
                                                                 "LOOP_001_4bar_120.0bpm.wav", "LOOP_002_2bar_120.0bpm.wav" }));
    EXPECT_EQ ((int) result["totalSlices"], 5);
    EXPECT_EQ ((double) result["bpm"], 120.0);

    double loopRate = 0;
    int bits = 0;
    const auto first = readBack (result["outputs"][3].toString(), loopRate, bits);
    // 10 to 12 s less the offset is 0 to 2 s, so 88200 samples. The second loop would span 2 to 5
    // s, but the input ends at 4 s, which leaves 88200 as well.
    EXPECT_EQ (first.getNumSamples(), 88200);
    EXPECT_EQ (first.getNumChannels(), 2);
    EXPECT_EQ (bits, 24);
    EXPECT_EQ (loopRate, rate);
    EXPECT_NEAR (first.getSample (1, 1000), source.getSample (1, 1000), 1e-4f);
    EXPECT_EQ (readBack (result["outputs"][4].toString(), loopRate, bits).getNumSamples(), 2 * 44100);
}

TEST_F (TempoFirstJob, GridPathWithAnUnreadableInputKeepsTheHitsAndReportsTheLoad)
{
    const auto input = folder.getChildFile ("notes.wav");
    input.replaceWithText ("not audio");
    // The grid must hold a loop, since that is what makes the job open the input for loop slicing.
    runJob (input, gridWithLoops ({ { 0.0, 1.0, 0, 4, 1.0f } }, 0.0));

    EXPECT_EQ (log.summary()[log.summary().size() - 1], "error audio_load_failed");
    EXPECT_EQ (log.lastOf ("processing.error")["msg"].toString(), "Could not load audio file for loop slicing");
    EXPECT_FALSE (log.summary().contains ("result"));
}

TEST_F (TempoFirstJob, EstimatePathNamesLoopsWithTheTempoAndSkipsOnsetSlicesUnder50ms)
{
    auto source = test::makeSine (110.0, rate, 4.0, 4);
    for (int i = 0; i < source.getNumSamples(); ++i)
        source.setSample (3, i, 0.9f); // channels 2 and 3 play no part in the tempo
    const auto input = writeInput ("loop.wav", source);

    backend->tempo = 97.5;
    backend->tempoCandidates = { 97.5, 195.0, 48.75 };
    backend->sections.loopStarts = { 0, 88200 };
    // A slice runs from one onset to the next. 0 to 1000 is about 23 ms, under the limit of 2205
    // samples, so it is dropped; 1000 to 22050 gives 21050 samples. Numbers follow the onset's
    // position, so the first file kept is slice_0002.
    backend->sections.onsets = { 0, 1000, 22050, 44100 };
    // With a grid but no loops the estimate path is taken.
    const auto result = runJob (input, gridWithLoops ({}, 0.0, 140.0f));

    EXPECT_EQ (log.summary().joinIntoString ("|"), "5 Queued|10 Analyzing drum stem...|85 tempo|75 Detecting loops...|"
                                                   "80 Slicing loops and samples...|90 Finalizing...|100 Done|result");
    // The grid's 140 BPM must not win: the backend's 97.5 is used throughout, with three decimals
    // in the message and one in file names.
    EXPECT_EQ (tempoReport()["msg"].toString(), "Tempo: 97.500 BPM");
    EXPECT_EQ (backend->bpmSeenByLoopDetector, 97.5);

    EXPECT_EQ (namesOf (result["outputs"]),
               juce::StringArray ({ "sample_000.wav", "sample_001.wav", "sample_002.wav", "LOOP_001_4bar_97.5bpm.wav",
                                    "LOOP_002_4bar_97.5bpm.wav", "slice_0002.wav", "slice_0003.wav", "slice_0004.wav" }));
    EXPECT_EQ ((double) result["bpm"], 97.5);

    EXPECT_EQ (backend->monoSeen, monoOf (input));

    double loopRate = 0;
    int bits = 0;
    const auto loop = readBack (result["outputs"][4].toString(), loopRate, bits);
    EXPECT_EQ (loop.getNumChannels(), 4);
    // The last loop has no start after it, so it runs to the end of the input.
    EXPECT_EQ (loop.getNumSamples(), source.getNumSamples() - 88200);
    const auto slice = readBack (result["outputs"][5].toString(), loopRate, bits);
    EXPECT_EQ (slice.getNumSamples(), 22050 - 1000);
    EXPECT_EQ (bits, 24);
}

TEST_F (TempoFirstJob, EstimatePathOnMonoInputWritesMonoFiles)
{
    const auto input = writeInput ("mono.wav", test::makeSine (110.0, rate, 2.0, 1));
    backend->tempo = 120.0;
    backend->sections.loopStarts = { 0 };
    const auto result = runJob (input);

    double loopRate = 0;
    int bits = 0;
    ASSERT_EQ (namesOf (result["outputs"])[3], "LOOP_001_4bar_120.0bpm.wav");
    EXPECT_EQ (readBack (result["outputs"][3].toString(), loopRate, bits).getNumChannels(), 1);
    EXPECT_EQ (backend->monoSeen, monoOf (input));
}

TEST_F (TempoFirstJob, WithoutATempoTheResultCarriesZeroAndOnlyTheHits)
{
    const auto input = writeInput ("short.wav", test::makeClicks ({ 0.01 }, rate, 0.2));
    // The backend's tempo is left at its default here. No tempo or slicing step is reported, yet
    // the job still ends with a result.
    const auto result = runJob (input);

    EXPECT_EQ (log.summary().joinIntoString ("|"), "5 Queued|10 Analyzing drum stem...|90 Finalizing...|100 Done|result");
    EXPECT_EQ ((double) result["bpm"], 0.0);
    EXPECT_EQ ((int) result["totalSlices"], 3);
    EXPECT_TRUE (juce::File (result["outputDir"].toString()).isDirectory());
}

TEST_F (TempoFirstJob, EndsWithTheSongs808SlicesInItsOutputFolder)
{
    const auto songFolder = test::makeTempFolder ("song");
    ASSERT_TRUE (test::writeAudioFile (songFolder.getChildFile ("song_Bass.wav"), test::makeSine (50.0, rate, 3.0, 2), rate));
    songFolder.getChildFile ("808.json").replaceWithText (R"({"schema": 1, "userChoice": 1, "bassOnsetsSec": [0.5, 1.0]})");
    // Written beside the bass file and 808.json, not through writeInput, because the job has just
    // this path to find them by. Two onsets in the JSON give two 808 files, which with the three
    // hits make 5.
    const auto input = songFolder.getChildFile ("selection.wav");
    ASSERT_TRUE (test::writeAudioFile (input, test::makeSine (110.0, rate, 1.0, 2), rate));

    const auto result = runJob (input);
    const auto names = namesOf (result["outputs"]);
    EXPECT_EQ (names[names.size() - 2], "808 #1.wav");
    EXPECT_EQ (names[names.size() - 1], "808 #2.wav");
    EXPECT_EQ ((int) result["totalSlices"], 5);
    EXPECT_EQ (juce::File (result["outputs"][3].toString()).getParentDirectory().getFullPathName(),
               result["outputDir"].toString());
}

} // namespace tx5
