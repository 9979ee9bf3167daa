/*
 * Links the browser's sounds with the step sequencer. A tile colour becomes a drum category, two
 * categories are compared with some tolerance, and the sequencer's grid is copied into plain rows
 * for the audio source. The functions share no state and don't call one another. The grid copy
 * reads the live component once, so later edits to the grid need a new copy.
 */
#include "pages/browser/BrowserSequencerRows.h"

#include "audio/SamplePreviewCache.h"
#include "sequencer/StepSequencerComponent.h"

#include <array>

namespace tx5
{

namespace
{
struct ColourCategory
{
    juce::uint32 argb;
    DrumCategory category;
};

// The drum-type families' colours.
constexpr std::array<ColourCategory, 21> colourTable { {
    { 0xffff0066, DrumCategory::Kick }, { 0xffff0000, DrumCategory::Kick }, { 0xffff3366, DrumCategory::Kick },
    { 0xffff6600, DrumCategory::Kick },
    { 0xff00ffff, DrumCategory::Snare }, { 0xff00ccff, DrumCategory::Snare }, { 0xff0099ff, DrumCategory::Snare },
    { 0xff00ffcc, DrumCategory::Snare }, { 0xff66ffff, DrumCategory::Snare },
    { 0xff00ff66, DrumCategory::HiHat }, { 0xff00ff99, DrumCategory::HiHat }, { 0xff00ff00, DrumCategory::HiHat },
    { 0xff33ff66, DrumCategory::HiHat },
    { 0xffffff00, DrumCategory::Tom }, { 0xffffcc00, DrumCategory::Tom }, { 0xffff9900, DrumCategory::Tom },
    { 0xffffee00, DrumCategory::Tom }, { 0xffccaa00, DrumCategory::Tom }, { 0xffffdd44, DrumCategory::Tom },
    { 0xff66ff00, DrumCategory::Cymbal }, { 0xff99ff33, DrumCategory::Cymbal },
} };
} // namespace

// The match is on the whole ARGB value, alpha included: 0xffff0066 gives Kick, while the same red
// at half opacity falls through to Other. A colour must therefore reach this function unblended.
DrumCategory categoryOfWaveColour (juce::Colour colour)
{
    for (const auto& entry : colourTable)
        if (entry.argb == colour.getARGB())
            return entry.category;
    return DrumCategory::Other;
}

bool sequencerCategoriesMatch (DrumCategory wanted, DrumCategory found)
{
    // Tests one pair in both directions. The tolerance doesn't chain: Perc accepts Tom and Cymbal
    // accepts HiHat, but Perc against HiHat is false.
    const auto pair = [wanted, found] (DrumCategory a, DrumCategory b)
    { return (wanted == a && found == b) || (wanted == b && found == a); };
    return wanted == found || pair (DrumCategory::Perc, DrumCategory::Tom) || pair (DrumCategory::Cymbal, DrumCategory::HiHat);
}

SequencerPattern buildSequencerPattern (const StepSequencerComponent& sequencer, SamplePreviewCache* cache)
{
    SequencerPattern pattern;
    const auto numRows = sequencer.getGrid().getNumRows();
    const auto bars = sequencer.getNumBars();
    const auto stepsPerBar = sequencer.getStepsPerBar();
    // Two bars of 16 steps give every row 32 entries, so all rows have the same length.
    const auto stepsPerRow = bars * stepsPerBar;

    // A negative count cast to size_t would ask for an enormous reserve, hence the floor of 0.
    pattern.rows.reserve (static_cast<size_t> (juce::jmax (0, numRows)));
    for (int row = 0; row < numRows; ++row)
    {
        SequencerRow out;
        out.steps.resize (static_cast<size_t> (stepsPerRow));
        out.stepData.resize (static_cast<size_t> (stepsPerRow));
        for (int step = 0; step < stepsPerRow; ++step)
        {
            out.steps[static_cast<size_t> (step)] = sequencer.isStepActive (row, step);
            out.stepData[static_cast<size_t> (step)] = sequencer.getStepData (row, step);
        }

        const auto file = sequencer.getRowPlayFile (row);
        // Without a cache, a file on disk or a cached buffer, the sample stays at its default and
        // the row still goes through the rest of the loop.
        if (cache != nullptr && file.existsAsFile())
        {
            auto shared = cache->getSharedBuffer (file);
            if (shared.buffer != nullptr)
            {
                // Only the buffer member is moved from, so the sample rate can still be read from
                // the same struct afterwards.
                out.sample = std::move (shared.buffer);
                out.sampleRate = shared.sampleRate;
            }
        }
        out.muted = false;
        out.soloed = sequencer.isRowSoloed (row);
        out.volume = sequencer.getRowGain (row);
        out.pan = 0.5f;
        // Silent rows are added too, which keeps pattern.rows[i] in step with grid row i.
        pattern.rows.push_back (std::move (out));
    }

    pattern.timing.stepsPerBar = stepsPerBar;
    pattern.timing.beatsPerBar = 4;
    pattern.timing.bars = bars;
    pattern.timing.swing = 0.0; // the sequencer's own swing is not passed on
    return pattern;
}

} // namespace tx5
