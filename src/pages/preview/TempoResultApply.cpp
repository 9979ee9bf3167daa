/*
 * Turns a finished tempo analysis into a beat grid, loop ranges, and the texts and colours of the
 * tempo candidates. applyToGrid and candidatesFor read the same record independently and share one
 * test for whether the loop search's tempo counts, so the grid and the second candidate agree on
 * it. The label and colour functions work on the candidates' values and treat a tempo of 0 or less
 * as none.
 */
#include "pages/preview/TempoResultApply.h"

#include "analysis/tempo/BeatAnalysisService.h"

#include <cmath>

namespace tx5::tempoResultApply
{

namespace
{
// Both confidence limits are exclusive: exactly 0.3 is not enough.
constexpr float odfConfidenceNeeded = 0.3f;
constexpr float phaseConfidenceNeeded = 0.3f;
constexpr float ioiOctaveLimit = 160.0f;

const juce::Colour good (0xff88FF88), fair (0xffFFCC88), none (0xff888888);

bool odfTempoUsable (const OdfLoopFinding& odf)
{
    return odf.bpm > 0.0f && odf.confidence > odfConfidenceNeeded;
}
} // namespace

float applyToGrid (const TempoApplyRecord& record, BeatGridInfo& grid, std::vector<std::pair<double, double>>& loopRanges)
{
    const auto& result = record.result;
    grid.bpmResult = result;
    grid.audioLengthSec = record.durationSec;
    // The default result's tempo is no detection: no grid is laid at it.
    if (! BeatAnalysisService::foundTempo (result))
        grid.bpmResult.bpm = 0.0f;
    // Takes precedence over the detectors' tempo and can also supply one where the step above has
    // just set 0.
    if (odfTempoUsable (record.odf))
        grid.bpmResult.bpm = record.odf.bpm;

    // The analysed phase comes first, then the loop search's shift. Offsets of a millisecond or
    // less count as none, and a negative phase is not used, whereas a negative shift is.
    if (result.phaseConfidence > phaseConfidenceNeeded && result.phaseSec > 0.001)
        grid.downbeatTime = result.phaseSec;
    else if (std::abs (record.odf.downbeatShiftSec) > 0.001)
        grid.downbeatTime = record.odf.downbeatShiftSec;
    else
        grid.downbeatTime = 0.0;
    grid.rebuildBeats();

    const float tempo = grid.bpmResult.bpm;
    // Without loops the existing ranges stay untouched. The test of result.bpm protects the
    // division below, since the grid tempo may come from the loop search alone.
    if (tempo > 0.0f && ! record.odf.loops.empty() && result.bpm > 0.0f)
    {
        loopRanges.clear();
        grid.detectedLoops.clear();
        // Bars of the analysed tempo, which the loop search worked in.
        const double barSeconds = grid.beatsPerBar * 60.0 / result.bpm;
        // Loops are numbered back to back, whatever gaps lie between them. At 120 BPM and 4 beats
        // a bar lasts 2 s, so a first loop of 4.1 s counts as 2 bars and the next one starts at
        // bar 2.
        int startBar = 0;
        for (const auto& [start, end] : record.odf.loops)
        {
            const int bars = juce::jmax (1, (int) std::round ((end - start) / barSeconds));
            loopRanges.emplace_back (start, end);
            grid.detectedLoops.push_back ({ start, end, startBar, bars, 0.8f });
            startBar += bars;
        }
    }
    return tempo;
}

TempoCandidates candidatesFor (const TempoApplyRecord& record)
{
    const auto& result = record.result;
    TempoCandidates c;
    c.tempo1Bpm = result.dwtBPM;
    c.tempo1Confidence = result.dwtConfidence;

    // Tempos above the limit are halved: 170 becomes 85, while 160 stays.
    c.tempo3Bpm = result.ioiBPM > ioiOctaveLimit ? result.ioiBPM * 0.5f : result.ioiBPM;
    c.tempo3Confidence = result.ioiConfidence;

    if (odfTempoUsable (record.odf))
    {
        c.tempo2Bpm = record.odf.bpm;
        c.tempo2Confidence = record.odf.confidence;
        c.tempo2FromOdf = true;
    }
    else if (result.lteBPM > 0.0f)
    {
        c.tempo2Bpm = result.lteBPM;
        c.tempo2Confidence = result.lteScore;
    }
    return c;
}

// Tempo 1 is printed even when it is 0, as "Tempo 1: 0.00 (0%)". The percentage is cut off, not
// rounded: 0.876 shows as 87%.
juce::String labelText (int index, float bpm, float confidence)
{
    const auto prefix = "Tempo " + juce::String (index) + ": ";
    if (bpm <= 0.0f && index != 1)
        return prefix + "--";
    return prefix + juce::String (bpm, 2) + " (" + juce::String ((int) (confidence * 100.0f)) + "%)";
}

juce::Colour tempo2Colour (const TempoCandidates& c)
{
    if (c.tempo2Bpm <= 0.0f)
        return none;
    return c.tempo2FromOdf ? good : fair;
}

juce::Colour tempo3Colour (const TempoCandidates& c)
{
    if (c.tempo3Bpm <= 0.0f)
        return none;
    // A confidence under 0.4 gets the same grey as a missing tempo.
    return c.tempo3Confidence >= 0.7f ? good : c.tempo3Confidence >= 0.4f ? fair : none;
}

} // namespace tx5::tempoResultApply
