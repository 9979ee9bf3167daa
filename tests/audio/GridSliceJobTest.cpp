/*
 * Runs grid slice jobs through the processing coordinator and checks the files, the result
 * payload, the progress lines and the errors they produce. A case writes an input, builds a beat
 * grid and slice points, and hands them to runJob, which queues the job and blocks until the log
 * shows its end. Loops are written first, then the segments between the sorted points. Cases that
 * run twice rely on the count of ends, and on the output folder left by the first run, to check
 * what is replaced and what is kept.
 */
#include "audio/GridSliceJob.h"

#include "ProcessingTestSupport.h"

namespace tx5
{

namespace
{
constexpr double rate = 44100.0;

class GridSliceJob : public test::CoordinatorFixture
{
protected:
    juce::var runJob (const juce::File& input, const BeatGridInfo& grid, const GridSlicePoints& points)
    {
        enqueueWhenIdle (input, ProcessingCoordinatorService::gridSlice, grid, points);
        // The expected number of ends grows with each run, so a second job in the same case is not
        // taken as finished because the first one was.
        EXPECT_TRUE (log.waitForEnd (++ends_));
        return log.lastOf ("processing.result");
    }

    // Loop times count from the start of the song and the offset says where the selection begins:
    // with offset 10, a loop from 11 to 12 s lies at 1 to 2 s of the input.
    static BeatGridInfo grid (float bpm, std::vector<DetectedLoop> loops = {}, double offset = 0.0)
    {
        BeatGridInfo g;
        g.bpmResult.bpm = bpm;
        g.detectedLoops = std::move (loops);
        g.selectionOffset = offset;
        return g;
    }

    juce::StringArray progressPercentages() const
    {
        juce::StringArray pcts;
        for (const auto& line : log.summary())
            if (line.containsChar (' ') && line.upToFirstOccurrenceOf (" ", false, false).containsOnly ("0123456789"))
                pcts.add (line.upToFirstOccurrenceOf (" ", false, false));
        return pcts;
    }

    // Number of jobs this case has started and waited for.
    int ends_ = 0;
};

struct BpmTextCase
{
    float bpm;
    const char* text;
};

class GridSliceBpmText : public ::testing::TestWithParam<BpmTextCase>
{
};
} // namespace

TEST_P (GridSliceBpmText, HasSixSignificantDigitsAndNoTrailingZeros)
{
    EXPECT_EQ (gridSliceBpmText (GetParam().bpm), GetParam().text);
}

// 93.333336 shows the rounding to six digits (93.3333), while 120 and 123.5 show that no zeros or
// bare decimal point are added.
INSTANTIATE_TEST_SUITE_P (Tempi, GridSliceBpmText,
                          ::testing::Values (BpmTextCase { 120.0f, "120" }, BpmTextCase { 123.5f, "123.5" },
                                             BpmTextCase { 93.333336f, "93.3333" }, BpmTextCase { 174.99f, "174.99" }));

TEST_F (GridSliceJob, PointsInAnyOrderCutConsecutiveSegmentsUpToTheEnd)
{
    const auto source = test::makeSine (110.0, rate, 2.0, 2);
    const auto input = writeInput ("take.wav", source);
    // Sorted, the points are 0.0, 0.5 and 1.0 in a 2 s input, which gives segments of 0.5, 0.5 and
    // 1.0 s.
    const auto result = runJob (input, grid (120.0f), { 0.5, 0.0, 1.0 });

    EXPECT_EQ (namesOf (result["outputs"]),
               juce::StringArray ({ "slice_001_120bpm.wav", "slice_002_120bpm.wav", "slice_003_120bpm.wav" }));
    EXPECT_EQ (result["outputDir"].toString(), folder.getChildFile ("take_slices").getFullPathName());
    EXPECT_EQ ((int) result["totalSlices"], 3);
    EXPECT_EQ ((int) result["totalLoops"], 0);
    EXPECT_EQ (result["mode"].toString(), "GridSlice");
    // Grid slicing cuts the audio itself and does not call the slicing backend.
    EXPECT_EQ (backend->sliceCalls, 0);

    double sliceRate = 0;
    int bits = 0;
    const std::vector<int> lengths { 22050, 22050, 44100 };
    for (size_t i = 0; i < lengths.size(); ++i)
    {
        const auto slice = readBack (result["outputs"][(int) i].toString(), sliceRate, bits);
        EXPECT_EQ (slice.getNumSamples(), lengths[i]);
        EXPECT_EQ (slice.getNumChannels(), 2);
        EXPECT_EQ (bits, 24);
    }
    // The second slice has no progress line of its own: the text goes from 1 to 3 samples.
    EXPECT_EQ (log.summary().joinIntoString ("|"), "5 Queued|10 Loading audio file...|60 Slicing at grid points...|"
                                                   "70 Sliced 1 samples...|90 Sliced 3 samples...|95 Finalizing...|100 Done|result");
}

TEST_F (GridSliceJob, LoopsComeFirstAndSegmentsThatRepeatALoopOrHaveNoLengthAreLeftOut)
{
    const auto input = writeInput ("take.wav", test::makeSine (110.0, rate, 4.0, 1));
    const auto loops = std::vector<DetectedLoop> { { 10.0, 11.0, 0, 1, 1.0f },
                                                   { 11.0, 12.0, 1, 1, 1.0f },
                                                   { 8.0, 9.0, 2, 1, 1.0f } }; // before the selection
    // 0 - 1.02 repeats the first loop; 2.0 - 2.0 has no length.
    const auto result = runJob (input, grid (93.333336f, loops, 10.0), { 0.0, 1.02, 1.1, 2.0, 2.0, 3.0 });

    // Segments keep the number of their place in the grid, so the skipped first and fourth leave
    // gaps at 001 and 004. The last one, 006, runs from 3.0 s to the end.
    EXPECT_EQ (namesOf (result["outputs"]),
               juce::StringArray ({ "LOOP_001_1bar_93.3333bpm.wav", "LOOP_002_1bar_93.3333bpm.wav",
                                    "slice_002_93.3333bpm.wav", "slice_003_93.3333bpm.wav", "slice_005_93.3333bpm.wav",
                                    "slice_006_93.3333bpm.wav" }));
    EXPECT_EQ ((int) result["totalLoops"], 2);
    EXPECT_EQ ((int) result["totalSlices"], 4);
    // The skipped third loop reports no progress of its own.
    EXPECT_EQ (progressPercentages().joinIntoString (","), "5,10,30,40,50,60,90,95,100");
}

TEST_F (GridSliceJob, ThreeLoopsReportTheirProgressAsEachIsWritten)
{
    const auto input = writeInput ("take.wav", test::makeSine (110.0, rate, 3.0, 1));
    // Without points the job is still valid, since it has loops to write.
    runJob (input, grid (120.0f, { { 0.0, 1.0, 0, 1, 1.0f }, { 1.0, 2.0, 1, 1, 1.0f }, { 2.0, 3.0, 2, 1, 1.0f } }), {});
    EXPECT_EQ (progressPercentages().joinIntoString (","), "5,10,30,40,50,60,95,100");
    EXPECT_EQ (log.summary()[4], "50 Sliced 2 loops...");
}

TEST_F (GridSliceJob, WithoutATempoTheNamesCarryNoTempo)
{
    const auto input = writeInput ("take.wav", test::makeSine (110.0, rate, 2.0, 1));
    // Cutting starts at the first point, so the audio before 1.0 s gets no slice and 1.0 to 2.0 s
    // becomes slice_001. A tempo of 0 means unknown and drops that part of the name.
    const auto result = runJob (input, grid (0.0f, { { 0.0, 1.0, 0, 4, 1.0f } }), { 1.0 });
    EXPECT_EQ (namesOf (result["outputs"]), juce::StringArray ({ "LOOP_001_4bar.wav", "slice_001.wav" }));
    EXPECT_EQ ((double) result["bpm"], 0.0);
}

TEST_F (GridSliceJob, ARunAgainReplacesItsOwnFilesAndLeavesTheUsersAlone)
{
    const auto input = writeInput ("take.wav", test::makeSine (110.0, rate, 2.0, 1));
    const auto outputFolder = folder.getChildFile ("take_slices");
    outputFolder.createDirectory();
    const auto usersOwn = outputFolder.getChildFile ("my_kick.wav");
    usersOwn.replaceWithText ("the user's file");

    runJob (input, grid (120.0f), { 0.0, 1.0, 1.5 });
    // One point fewer than before: slice_003 of the first run is stale and has to go, while
    // my_kick.wav in the same folder stays.
    const auto result = runJob (input, grid (120.0f), { 0.0, 1.0 });

    EXPECT_EQ (namesOf (result["outputs"]), juce::StringArray ({ "slice_001_120bpm.wav", "slice_002_120bpm.wav" }));
    EXPECT_FALSE (outputFolder.getChildFile ("slice_003_120bpm.wav").exists());
    EXPECT_EQ (usersOwn.loadFileAsString(), "the user's file");

    double sliceRate = 0;
    int bits = 0;
    // Slice 2 was 1.0 to 1.5 s in the first run and is now 1.0 to 2.0 s, so 44100 samples show
    // that the file was rewritten.
    EXPECT_EQ (readBack (result["outputs"][1].toString(), sliceRate, bits).getNumSamples(), 44100);
}

TEST_F (GridSliceJob, ABogusManifestCannotDeleteAnythingOutsideTheFolder)
{
    const auto input = writeInput ("take.wav", test::makeSine (110.0, rate, 1.0, 1));
    const auto outputFolder = folder.getChildFile ("take_slices");
    outputFolder.createDirectory();
    const auto outside = writeInput ("keep.wav", test::makeSine (110.0, rate, 0.1, 1));
    const auto notes = outputFolder.getChildFile ("notes.txt");
    notes.replaceWithText ("x");
    // The manifest lists the files of an earlier run. These entries point to the parent folder, to
    // a file that is no slice and to an absolute path, and being listed must not be enough to get
    // them deleted.
    outputFolder.getChildFile (".tx5_grid_slices.json").replaceWithText (R"({"files": ["../keep.wav", "notes.txt", "/tmp/x.wav"]})");

    runJob (input, grid (120.0f), { 0.0 });
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (notes.existsAsFile());
}

TEST_F (GridSliceJob, RefusesAJobWithoutLoopsOrPointsAndAnUnreadableInput)
{
    const auto input = writeInput ("take.wav", test::makeSine (110.0, rate, 1.0, 1));
    // Neither loops nor points: the job ends with an error, which still counts as an end for
    // runJob.
    runJob (input, grid (120.0f), {});
    EXPECT_EQ (log.lastOf ("processing.error")["code"].toString(), "no_slice_data");
    EXPECT_EQ (log.lastOf ("processing.error")["msg"].toString(), "No loops or slice points provided for GridSlice mode");

    const auto notAudio = folder.getChildFile ("notes.wav");
    notAudio.replaceWithText ("not audio");
    runJob (notAudio, grid (120.0f), { 0.0 });
    EXPECT_EQ (log.lastOf ("processing.error")["code"].toString(), "audio_load_failed");
    EXPECT_EQ (log.lastOf ("processing.error")["msg"].toString(), "Could not load audio file for slicing");
    // The output folder may be created only once the input has loaded, so a failed job leaves no
    // empty folder behind.
    EXPECT_FALSE (folder.getChildFile ("notes_slices").exists());
    EXPECT_FALSE (log.summary().contains ("result"));
}

TEST_F (GridSliceJob, EightOhEightSlicesJoinTheOutputsAndAreReplacedOnTheNextRun)
{
    const auto songFolder = test::makeTempFolder ("song");
    ASSERT_TRUE (test::writeAudioFile (songFolder.getChildFile ("Bass.wav"), test::makeSine (50.0, rate, 3.0, 1), rate));
    songFolder.getChildFile ("808.json").replaceWithText (R"({"userChoice": 1, "bassOnsetsSec": [0.5, 1.0, 2.0]})");
    // The input sits beside Bass.wav and 808.json because the 808 export searches the folder of
    // the job's input.
    const auto input = songFolder.getChildFile ("take.wav");
    ASSERT_TRUE (test::writeAudioFile (input, test::makeSine (110.0, rate, 1.0, 1), rate));

    runJob (input, grid (120.0f), { 0.0 });
    // The first run cut three 808 slices. With one onset left, only "808 #1" is written again and
    // the other two must be removed as stale.
    songFolder.getChildFile ("808.json").replaceWithText (R"({"userChoice": 1, "bassOnsetsSec": [0.5]})");
    const auto result = runJob (input, grid (120.0f), { 0.0 });

    EXPECT_EQ (namesOf (result["outputs"]), juce::StringArray ({ "slice_001_120bpm.wav", "808 #1.wav" }));
    EXPECT_FALSE (songFolder.getChildFile ("take_slices").getChildFile ("808 #2.wav").exists());
}

} // namespace tx5
