/*
 * Checks how a detection record becomes what the page shows: a grid of beats, loops counted in
 * bars, and three candidate tempos with their texts and colours. applyToGrid reads the record,
 * fills the grid and the loop list passed to it, and returns the chosen tempo. candidatesFor
 * derives the candidates from the same record, and the label and colour functions work on its
 * result. Several tests apply a changed record to the same grid, which shows what a second
 * application replaces and what it keeps.
 */
#include "pages/preview/TempoResultApply.h"

#include <gtest/gtest.h>

namespace tx5
{

using namespace tempoResultApply;

namespace
{
/** A detection whose wavelet detector found the tempo. */
TempoApplyRecord recordAt (float bpm, double duration = 8.0)
{
    TempoApplyRecord record;
    record.result.bpm = bpm;
    // A record in which no detector has a tempo counts as a failed detection, and tests that
    // expect beats would get none.
    record.result.dwtBPM = bpm;
    record.durationSec = duration;
    return record;
}
} // namespace

TEST (BeatGridRebuild, BeatsBeforeAndAfterTheDownbeat)
{
    BeatGridInfo grid;
    grid.bpmResult.bpm = 120.0f;
    grid.downbeatTime = 2.0;
    grid.audioLengthSec = 4.0;
    grid.rebuildBeats();
    // At 120 BPM beats are 0.5 s apart, so 4 s hold those from 0.0 to 3.5. A beat at exactly 4.0
    // would lie on the end and is left out.
    ASSERT_EQ (grid.beats.size(), 8u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_DOUBLE_EQ (grid.beats[(size_t) i].timeSec, 0.5 * i);
        EXPECT_EQ (grid.beats[(size_t) i].beatInBar, i + 1);
        // Bars count from the downbeat at 2.0 s, so the full bar in front of it is -1 and has its
        // own first beat at 0.0.
        EXPECT_EQ (grid.beats[(size_t) i].barIndex, -1);
        EXPECT_EQ (grid.beats[(size_t) i].isDownbeat, i == 0);
    }
    EXPECT_DOUBLE_EQ (grid.beats[4].timeSec, 2.0);
    EXPECT_EQ (grid.beats[4].barIndex, 0);
    EXPECT_TRUE (grid.beats[4].isDownbeat);
    EXPECT_EQ (grid.beats[7].beatInBar, 4);

    grid.downbeatTime = -0.2;
    grid.rebuildBeats();
    // With the downbeat before the start of the audio, the grid begins on that downbeat and not
    // one beat later.
    EXPECT_DOUBLE_EQ (grid.beats.front().timeSec, -0.2);

    grid.audioLengthSec = 0.0;
    grid.rebuildBeats();
    EXPECT_TRUE (grid.beats.empty());
}

TEST (TempoResultApply, OnsetTempoAndPhaseNeedMoreThanPointThree)
{
    BeatGridInfo grid;
    std::vector<std::pair<double, double>> loops;

    auto record = recordAt (120.0f);
    record.odf.bpm = 121.0f;
    record.odf.confidence = 0.3f;
    record.result.phaseConfidence = 0.3f;
    record.result.phaseSec = 0.25;
    record.odf.downbeatShiftSec = 0.1;
    // Exactly 0.3 isn't enough for either value: the onset tempo of 121 and the phase of 0.25 are
    // both passed over.
    EXPECT_FLOAT_EQ (applyToGrid (record, grid, loops), 120.0f);
    EXPECT_DOUBLE_EQ (grid.downbeatTime, 0.1); // the suggested downbeat

    record.odf.confidence = 0.31f;
    record.result.phaseConfidence = 0.31f;
    EXPECT_FLOAT_EQ (applyToGrid (record, grid, loops), 121.0f);
    EXPECT_DOUBLE_EQ (grid.downbeatTime, 0.25);
    EXPECT_DOUBLE_EQ (grid.audioLengthSec, 8.0);
    EXPECT_FALSE (grid.beats.empty());

    record.result.phaseSec = 0.001; // not above 0.001
    record.odf.downbeatShiftSec = -0.2;
    applyToGrid (record, grid, loops);
    // The phase is confident enough but too small, so the suggested shift is used, and it may be
    // negative.
    EXPECT_DOUBLE_EQ (grid.downbeatTime, -0.2);
    record.odf.downbeatShiftSec = 0.0005;
    applyToGrid (record, grid, loops);
    // A shift this small counts as none. The downbeat goes to 0 and doesn't keep the -0.2 of the
    // previous call.
    EXPECT_DOUBLE_EQ (grid.downbeatTime, 0.0);
}

// The service's default result (120 BPM, no detector's tempo) is a failed detection: no grid tempo, no beats.
// A tempo from any one detector, or the neural tracker's, is a detection.
TEST (TempoResultApply, TheDefaultResultLaysNoGrid)
{
    // tempo is the expected result, where 0 means no grid. A detector's own value, such as 118,
    // only proves the detection; the tempo applied stays the result's 120.
    struct Case
    {
        const char* name;
        void (*found) (BPMResult&);
        float tempo;
    };
    const Case cases[] {
        { "default", [] (BPMResult&) {}, 0.0f },
        { "wavelet", [] (BPMResult& r) { r.dwtBPM = 118.0f; }, 120.0f },
        { "interOnset", [] (BPMResult& r) { r.ioiBPM = 119.0f; }, 120.0f },
        { "loopTempo", [] (BPMResult& r) { r.lteBPM = 121.0f; }, 120.0f },
        { "tracker", [] (BPMResult& r) { r.btUsedForFusion = true; }, 120.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempoApplyRecord record;
        record.durationSec = 8.0;
        c.found (record.result);
        BeatGridInfo grid;
        std::vector<std::pair<double, double>> loops;
        EXPECT_FLOAT_EQ (applyToGrid (record, grid, loops), c.tempo);
        EXPECT_FLOAT_EQ (grid.bpmResult.bpm, c.tempo);
        EXPECT_EQ (grid.beats.empty(), c.tempo == 0.0f);
    }
}

TEST (TempoResultApply, OnsetLoopsBecomeBarCountedGridLoops)
{
    BeatGridInfo grid;
    // An old entry that has to go: the list must hold three loops afterwards, not four.
    std::vector<std::pair<double, double>> loops { { 9.0, 9.5 } };
    auto record = recordAt (120.0f, 12.0);
    // A bar lasts 2 s at 120 BPM. The start at 5.1 s is 2.55 bars in and rounds to bar 3; its
    // length of 0.1 s would round to 0 bars and is raised to 1.
    record.odf.loops = { { 0.0, 4.0 }, { 4.0, 5.1 }, { 5.1, 5.2 } };
    applyToGrid (record, grid, loops);
    ASSERT_EQ (grid.detectedLoops.size(), 3u);
    EXPECT_EQ (loops.size(), 3u);
    EXPECT_EQ (grid.detectedLoops[0].numBars, 2);
    EXPECT_EQ (grid.detectedLoops[1].startBar, 2);
    EXPECT_EQ (grid.detectedLoops[1].numBars, 1);
    EXPECT_EQ (grid.detectedLoops[2].numBars, 1); // at least one bar
    EXPECT_EQ (grid.detectedLoops[2].startBar, 3);
    EXPECT_FLOAT_EQ (grid.detectedLoops[0].confidence, 0.8f);

    // Without loops from the search, earlier ones stay.
    record.odf.loops.clear();
    applyToGrid (record, grid, loops);
    EXPECT_EQ (grid.detectedLoops.size(), 3u);
}

TEST (TempoResultApply, CandidatesLabelsAndColours)
{
    auto record = recordAt (120.0f);
    record.result.dwtBPM = 0.0f;
    record.result.ioiBPM = 161.0f;
    record.result.ioiConfidence = 0.5f;
    record.result.lteBPM = 119.5f;
    record.result.lteScore = 0.666f;
    auto c = candidatesFor (record);
    // Above 160 BPM this candidate is halved, 161 / 2 = 80.5; at exactly 160 it stays whole, as
    // tested below.
    EXPECT_FLOAT_EQ (c.tempo3Bpm, 80.5f);
    EXPECT_FLOAT_EQ (c.tempo2Bpm, 119.5f);
    EXPECT_EQ (labelText (1, c.tempo1Bpm, c.tempo1Confidence), "Tempo 1: 0.00 (0%)");
    // The percentage is cut, not rounded: 0.666 gives 66.
    EXPECT_EQ (labelText (2, c.tempo2Bpm, c.tempo2Confidence), "Tempo 2: 119.50 (66%)");
    EXPECT_EQ (tempo2Colour (c).getARGB(), 0xffFFCC88u);
    EXPECT_EQ (tempo3Colour (c).getARGB(), 0xffFFCC88u);

    record.result.ioiBPM = 160.0f;
    record.result.ioiConfidence = 0.7f;
    record.odf.bpm = 121.0f;
    record.odf.confidence = 0.9f;
    c = candidatesFor (record);
    EXPECT_FLOAT_EQ (c.tempo3Bpm, 160.0f);
    EXPECT_EQ (tempo3Colour (c).getARGB(), 0xff88FF88u);
    // A confident onset tempo takes this place from the loop tempo of 119.5, which is still in the
    // record.
    EXPECT_FLOAT_EQ (c.tempo2Bpm, 121.0f);
    EXPECT_EQ (tempo2Colour (c).getARGB(), 0xff88FF88u);

    // Only the wavelet tempo is set here, so candidates 2 and 3 are empty: dashes and grey, where
    // an empty candidate 1 prints zeros.
    record = recordAt (120.0f);
    c = candidatesFor (record);
    EXPECT_EQ (labelText (2, c.tempo2Bpm, c.tempo2Confidence), "Tempo 2: --");
    EXPECT_EQ (labelText (3, c.tempo3Bpm, c.tempo3Confidence), "Tempo 3: --");
    EXPECT_EQ (tempo2Colour (c).getARGB(), 0xff888888u);
    EXPECT_EQ (tempo3Colour (c).getARGB(), 0xff888888u);
}

} // namespace tx5
