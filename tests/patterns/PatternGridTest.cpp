/*
 * Checks the patternGrid functions with small hand-made inputs: tempo from file names, hits to
 * grid steps, swing, sizes, waveform peaks, markers, category tags, rows from spectral bands and
 * layout geometry. The grid tests mostly use a loop of 2 s with 16 steps, so one step lasts 0.125
 * s. The functions are called directly, so the tests stand alone; only the spectral band test goes
 * through a shared store, whose custom categories it replaces first.
 */
#include "PatternPreviewFixture.h"

#include "patterns/PatternGrid.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tx5
{
namespace
{

using Hit = MultiBandExtractor::ExtractedHit;

// The category is stored as an int, as the extractor does, and the band energies are left at zero.
Hit hitAt (float seconds, DrumCategory category = DrumCategory::HiHat, float strength = 0.5f)
{
    return { seconds, (int) category, strength, {} };
}

// Repeats the given phases in each beat, where a phase is a fraction of a beat. The phases { 0,
// 0.5 } over 4 beats of 0.5 s give hits at 0, 0.25, 0.5 and so on up to 1.75 s.
std::vector<Hit> hitsAtPhases (std::initializer_list<float> phasesOfABeat, int beats, float beatSeconds = 0.5f)
{
    std::vector<Hit> hits;
    for (int b = 0; b < beats; ++b)
        for (const float phase : phasesOfABeat)
            hits.push_back (hitAt (((float) b + phase) * beatSeconds));
    return hits;
}

TEST (PatternGrid, BpmFromFileName)
{
    // Accepted tempos run from 50 to 300 inclusive, with the number on either side of "bpm". A
    // number out of range does not end the search: "loop 45bpm bpm 100" still gives 100. The
    // twelve-digit number would not fit a 32-bit int and must give 0 rather than a wrapped value.
    const std::pair<const char*, float> cases[] = {
        { "Groove_120bpm", 120.0f },          { "BPM-95 loop", 95.0f },        { "loop 45bpm", 0.0f },
        { "loop 45bpm bpm 100", 100.0f },      { "kick 999999999999 bpm", 0.0f }, { "Funk 300 BPM", 300.0f },
        { "Funk 301 BPM", 0.0f },             { "50bpm", 50.0f },              { "bpm_ 77", 77.0f },
        { "no tempo here", 0.0f },            { "", 0.0f },                    { "120 - bpm", 120.0f },
        { "bpm 49 and 140bpm", 140.0f },      { "0000120bpm", 120.0f },
    };
    for (const auto& [name, bpm] : cases)
        EXPECT_EQ (patternGrid::bpmFromFileName (name), bpm) << name;

    test::LogCapture logs;
    patternGrid::bpmFromFileName ("Groove_120bpm");
    EXPECT_TRUE (logs.contains ("[PatternPreviewDialog] Found BPM in filename: 120"));
}

TEST (PatternGrid, RequantizeFillsTheFirstRowOfEachCategory)
{
    std::vector<PatternCategoryRow> rows (4);
    rows[0].category = DrumCategory::Kick;
    rows[1].category = DrumCategory::Snare;
    rows[2].category = DrumCategory::Kick; // a second kick row stays empty
    rows[3].category = DrumCategory::Tom;
    rows[3].steps.assign (3, 100); // clicked cells go

    const std::vector<Hit> hits = {
        hitAt (0.0f, DrumCategory::Kick, 1.0f),   hitAt (2.0f, DrumCategory::Kick, 0.0f), // loop end: last step, as 1
        hitAt (0.5f, DrumCategory::Snare, 0.5f),  hitAt (0.55f, DrumCategory::Snare, 0.2f), // same cell: the later wins
        hitAt (1.0f, DrumCategory::HiHat, 0.9f),  hitAt (-0.1f, DrumCategory::Kick, 0.004f), // no row; clamped to 0
    };
    // The step is the time divided by 0.125 s and clamped to 0..15: 0.55 s gives 4.4, thus step 4,
    // and 2.0 s gives 16, thus step 15. The velocity is the strength times 127 but at least 1, so
    // 0.2 becomes 25 and 0 still leaves a visible cell. Hits apply in list order, not time order,
    // which is why the hit at -0.1 s, listed last, overwrites step 0.
    patternGrid::requantize (rows, hits, 2.0f, 16);
    std::vector<std::uint8_t> kick (16, 0), snare (16, 0), empty (16, 0);
    kick[0] = 1; // 127 from the first hit, then 1 from the early weak one
    kick[15] = 1;
    snare[4] = 25;
    EXPECT_EQ (rows[0].steps, kick);
    EXPECT_EQ (rows[1].steps, snare);
    EXPECT_EQ (rows[2].steps, empty);
    EXPECT_EQ (rows[3].steps, empty);

    // The rows still take the new step count of 8, although no hit can be placed without a length.
    patternGrid::requantize (rows, hits, 0.0f, 8); // no length: rows only emptied
    EXPECT_EQ (rows[0].steps, std::vector<std::uint8_t> (8, 0));
}

TEST (PatternGrid, SwingOfHandMadeExtractions)
{
    struct SwingCase
    {
        const char* label;
        std::vector<Hit> hits;
        int percent;
        patternGrid::SwingEstimate::Feel feel;
    };
    using Feel = patternGrid::SwingEstimate::Feel;
    // Quarter notes stay undecided because phase 0 lies on the binary and the triplet grid alike,
    // and an undecided loop reports 55 percent. Hits at half beats decide for binary, hits at
    // thirds for triplet.
    const SwingCase cases[] = {
        { "no hits", {}, 55, Feel::undecided },
        { "quarter notes", hitsAtPhases ({ 0.0f }, 4), 55, Feel::undecided },
        { "eighth-note hats", hitsAtPhases ({ 0.0f, 0.5f }, 4), 50, Feel::binary },
        { "triplet eighths", hitsAtPhases ({ 0.0f, 1.0f / 3.0f, 2.0f / 3.0f }, 4), 66, Feel::triplet },
    };
    for (const auto& c : cases)
    {
        const auto swing = patternGrid::estimateSwing (c.hits, 120.0f, 2.0f);
        // The cast truncates, so any value from 66 up to just below 67 passes as 66. In the swung
        // case below, rounding may leave the result slightly under 66, which truncates to 65;
        // hence the range there.
        EXPECT_EQ ((int) swing.swingPercent, c.percent) << c.label;
        EXPECT_EQ (swing.feel, c.feel) << c.label;
    }

    const auto swung = patternGrid::estimateSwing (hitsAtPhases ({ 0.0f, 2.0f / 3.0f }, 4), 120.0f, 2.0f);
    EXPECT_EQ (swung.feel, Feel::triplet);
    EXPECT_GE ((int) swung.swingPercent, 65) << "a hair under the cap";
    EXPECT_LE (swung.swingPercent, 66.0f);

    // All hits fit the binary grid, but only those on the beat fit the triplet grid, as 0.5 lies
    // midway between 1/3 and 2/3. Half of them fit, which gives the scores 100 and 50.
    const auto eighths = patternGrid::estimateSwing (hitsAtPhases ({ 0.0f, 0.5f }, 4), 120.0f, 2.0f);
    EXPECT_NEAR (eighths.binaryScore, 100.0f, 1e-3f);
    EXPECT_NEAR (eighths.tripletScore, 50.0f, 1e-3f);
    EXPECT_EQ (patternGrid::estimateSwing (hitsAtPhases ({ 0.0f }, 4), 120.0f, 0.0f).binaryScore, 0.0f)
        << "no length: both scores 0";
}

TEST (PatternGrid, SizesAndBeatGroups)
{
    // The pairs sit on both sides of each limit: cells shrink once the count passes 16, 32 and 64.
    const std::pair<int, int> cells[] = { { 4, 32 }, { 16, 32 }, { 17, 24 }, { 32, 24 }, { 48, 18 }, { 64, 18 }, { 65, 14 }, { 128, 14 } };
    for (const auto& [steps, cell] : cells)
        EXPECT_EQ (patternGrid::cellSizeForSteps (steps), cell) << steps;

    // Each column takes the cell plus a 2 px gap, and 135 px are added for the rest. Four columns
    // of 34 give 271, raised to the minimum of 600; 64 columns of 20 give 1415, cut to the maximum
    // of 1400.
    EXPECT_EQ (patternGrid::dialogWidthForGrid (32, 4), 600);
    EXPECT_EQ (patternGrid::dialogWidthForGrid (24, 32), 26 * 32 + 135);
    EXPECT_EQ (patternGrid::dialogWidthForGrid (18, 64), 1400);

    EXPECT_EQ (patternGrid::beatGroup (0, 24), 4);
    // With 1 as the first argument, 12 and 24 steps both split into four groups, of 3 and 6 steps.
    EXPECT_EQ (patternGrid::beatGroup (1, 12), 3);
    EXPECT_EQ (patternGrid::beatGroup (1, 24), 6);
}

TEST (PatternGrid, WaveformPeaksStartFromZero)
{
    juce::AudioBuffer<float> audio (2, 1600);
    for (int i = 0; i < 1600; ++i)
    {
        // The second half falls steadily, so the lowest value of a column is its last sample.
        audio.setSample (0, i, i < 800 ? 0.5f : -0.25f - 0.0001f * (float) i);
        audio.setSample (1, i, 1.0f); // only channel 0 counts
    }
    // The result holds 800 columns as (minimum, maximum) pairs, here two samples per column. Both
    // start from 0, so an all-positive column has minimum 0 and an all-negative one has maximum 0.
    // Column 799 covers samples 1598 and 1599, and the latter is its minimum.
    const auto peaks = patternGrid::waveformPeaks (audio);
    ASSERT_EQ (peaks.size(), 1600u);
    EXPECT_EQ (peaks[0], 0.0f);
    EXPECT_EQ (peaks[1], 0.5f);
    EXPECT_EQ (peaks[2 * 799], -0.25f - 0.0001f * 1599.0f);
    EXPECT_EQ (peaks[2 * 799 + 1], 0.0f);

    juce::AudioBuffer<float> shortAudio (1, 3); // most columns have an empty range: (0, 0)
    shortAudio.clear();
    shortAudio.setSample (0, 2, 0.9f);
    const auto few = patternGrid::waveformPeaks (shortAudio);
    ASSERT_EQ (few.size(), 1600u);
    // Three samples spread over 800 columns must each be counted once, so the peak may not be
    // repeated into neighbouring columns.
    EXPECT_EQ (std::count (few.begin(), few.end(), 0.9f), 1);
    EXPECT_TRUE (patternGrid::waveformPeaks (juce::AudioBuffer<float>()).empty());
}

TEST (PatternGrid, MarkersOfAStepGoWhateverTheirCategory)
{
    auto markers = patternGrid::markersFromHits ({ hitAt (0.1f, DrumCategory::Kick), hitAt (0.124f, DrumCategory::Snare),
                                                   hitAt (0.125f), hitAt (0.3f) });
    ASSERT_EQ (markers.size(), 4u);
    EXPECT_EQ (markers[1].category, DrumCategory::Snare);
    EXPECT_EQ (markers[1].colour.getARGB(), 0u) << "drawn in the category's colour";

    // The end is exclusive: the marker at 0.124 s goes, while the one at 0.125 s belongs to step 1
    // and stays. That bound is exact in binary, so the check does not hang on rounding.
    patternGrid::removeMarkersInStep (markers, 0, 2.0f, 16); // step 0 spans [0, 0.125)
    ASSERT_EQ (markers.size(), 2u);
    EXPECT_FLOAT_EQ (markers[0].timeSeconds, 0.125f);
    EXPECT_FLOAT_EQ (markers[1].timeSeconds, 0.3f);
}

TEST (PatternGrid, TagsOfRowCategories)
{
    // The tags are separate bits, so several can be combined in one value. Categories without a
    // bit of their own share 16 with Perc.
    const std::pair<DrumCategory, HitTags> cases[] = {
        { DrumCategory::Kick, 1 },   { DrumCategory::Snare, 2 },   { DrumCategory::HiHat, 4 },   { DrumCategory::Tom, 128 },
        { DrumCategory::Cymbal, 8 }, { DrumCategory::Ride, 32 },   { DrumCategory::Clap, 64 },   { DrumCategory::Discard, 256 },
        { DrumCategory::Perc, 16 },  { DrumCategory::Other, 16 },  { DrumCategory::Unclassified, 16 }, { DrumCategory::Custom, 16 },
    };
    for (const auto& [category, tag] : cases)
        EXPECT_EQ (patternGrid::tagForRowCategory (category), tag) << (int) category;
}

// TEST_F takes its suite name from a class, so this one gives the shared fixture a name for these
// tests.
class SpectralBandRows : public test::PatternPreviewFixture
{
};

TEST_F (SpectralBandRows, NamesBecomeCategoriesAndCustomOnesTheirBase)
{
    auto& store = CustomCategoryManager::getInstance();
    // Only the second category sets enabled; the first keeps the default, which must count as
    // enabled for the row below to get its base category.
    CustomCategory shaker, off;
    shaker.name = "Shaker";
    shaker.color = juce::Colour (0xff123456);
    shaker.baseCategory = DrumCategory::HiHat;
    shaker.id = juce::Uuid();
    off.name = "Off";
    off.color = juce::Colour (0xff654321);
    off.baseCategory = DrumCategory::Tom;
    off.enabled = false;
    off.id = juce::Uuid();
    store.replaceCategories ({ shaker, off });

    // Six patterns against seven names: the spare name gets no row. The patterns include a short,
    // an empty and an all-false one, to cover padding and rows with nothing to save.
    const std::vector<std::vector<bool>> patterns = { { true, false, true, false }, { false, true }, {}, { true },
                                                      { false, false }, { true } };
    const std::vector<std::string> names = { "kick", "Shaker", "Off", "wobble", "K", "hh", "extra name" };
    const auto rows = patternGrid::rowsFromSpectralBands (patterns, names, 4);
    ASSERT_EQ (rows.size(), 6u) << "as many as the shorter list";

    EXPECT_EQ (rows[0].name, "KICK");
    EXPECT_EQ (rows[0].category, DrumCategory::Kick);
    EXPECT_EQ (rows[0].colour.getARGB(), 0xffff0066u);
    EXPECT_EQ (rows[0].steps, (std::vector<std::uint8_t> { 1, 0, 1, 0 })) << "cells of 1";
    EXPECT_TRUE (rows[0].saveEnabled);
    EXPECT_EQ (rows[1].steps, (std::vector<std::uint8_t> { 0, 1, 0, 0 })) << "a shorter band fills the grid";

    // Cells 4 and 5 lie beyond the grid of 4 and are dropped, including the hit in cell 5.
    const auto cut = patternGrid::rowsFromSpectralBands ({ { true, false, false, false, false, true } }, { "kick" }, 4);
    EXPECT_EQ (cut[0].steps, (std::vector<std::uint8_t> { 1, 0, 0, 0 })) << "a longer band is cut to the grid";
    const auto hidden = patternGrid::rowsFromSpectralBands ({ { false, false, false, false, true } }, { "kick" }, 4);
    EXPECT_FALSE (hidden[0].saveEnabled) << "a hit past the grid is not saved";

    EXPECT_EQ (rows[1].name, "SHAKER");
    EXPECT_EQ (rows[1].category, DrumCategory::HiHat) << "an enabled custom category gives its base";
    EXPECT_EQ (rows[1].colour.getARGB(), 0xff123456u);

    EXPECT_EQ (rows[2].category, DrumCategory::Unclassified) << "a disabled custom category does not count";
    EXPECT_EQ (rows[2].colour.getARGB(), 0xff666666u);
    EXPECT_FALSE (rows[2].saveEnabled) << "no hits";
    EXPECT_EQ (rows[3].category, DrumCategory::Unclassified);
    EXPECT_EQ (rows[4].category, DrumCategory::Kick);
    EXPECT_FALSE (rows[4].saveEnabled);
    EXPECT_FALSE (rows[5].isSubcategory);
    EXPECT_TRUE (rows[5].subName.isEmpty());

    // With no bands at all the grid still gets three empty rows, so there is something to click
    // in.
    const auto defaults = patternGrid::rowsFromSpectralBands ({}, {}, 32);
    ASSERT_EQ (defaults.size(), 3u);
    const std::tuple<const char*, DrumCategory, juce::uint32> expected[] = { { "LOW", DrumCategory::Kick, 0xffff4444 },
                                                                            { "MID", DrumCategory::Snare, 0xff00ffff },
                                                                            { "HIGH", DrumCategory::HiHat, 0xff44ff44 } };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (defaults[i].name, std::get<0> (expected[i]));
        EXPECT_EQ (defaults[i].category, std::get<1> (expected[i]));
        EXPECT_EQ (defaults[i].colour.getARGB(), std::get<2> (expected[i]));
        EXPECT_EQ (defaults[i].steps, std::vector<std::uint8_t> (32, 0));
        EXPECT_FALSE (defaults[i].saveEnabled);
    }
}

TEST (PatternGridLayout, CellsLabelsAndStripColumns)
{
    // Cells are 24 px with a 2 px gap, so the pitch is 26. The grid starts at x 75, y 140, and the
    // strip above spans the same 16 columns.
    const patternGrid::Layout layout (24, 16, 9);
    EXPECT_EQ (layout.stripArea(), juce::Rectangle<int> (75, 0, 26 * 16, 100));
    EXPECT_EQ (layout.cellBounds (2, 3), juce::Rectangle<int> (75 + 3 * 26, 140 + 2 * 26, 24, 24));

    struct PointCase
    {
        juce::Point<int> point;
        std::pair<int, int> cell;
    };
    // Cells are (row, step) pairs, with (-1, -1) for a miss. Bounds are half-open: cell 0 covers x
    // 75 to 98, 99 and 100 are gap, and 101 starts the next cell.
    const PointCase cases[] = {
        { { 75, 140 }, { 0, 0 } },            { { 98, 163 }, { 0, 0 } },     { { 99, 140 }, { -1, -1 } }, // right edge out
        { { 101, 166 }, { 1, 1 } },           { { 75, 164 }, { -1, -1 } },   // the 2 px gap
        { { 75 + 15 * 26, 140 + 8 * 26 }, { 8, 15 } }, { { 75 + 16 * 26, 140 }, { -1, -1 } },
        { { 10, 150 }, { -1, -1 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (layout.cellAt (c.point), c.cell) << c.point.toString();

    EXPECT_EQ (layout.labelRowAt ({ 0, 140 }), 0);
    // The last pixel inside the label of row 1, as labels cover x 0 to 69 and share the height of
    // the cells.
    EXPECT_EQ (layout.labelRowAt ({ 69, 140 + 26 + 23 }), 1);
    EXPECT_EQ (layout.labelRowAt ({ 70, 140 }), -1);
    EXPECT_EQ (layout.labelRowAt ({ 10, 140 + 9 * 26 }), -1);

    const auto strip = layout.stripArea();
    // The strip has no gaps, and a position past its right end, such as 2000, is clamped to the
    // last step instead of giving -1.
    EXPECT_EQ (layout.stripStepAt (75, strip), 0);
    EXPECT_EQ (layout.stripStepAt (75 + 26 * 16 - 1, strip), 15);
    EXPECT_EQ (layout.stripStepAt (2000, strip), 15);
    EXPECT_EQ (patternGrid::Layout (24, 0, 9).cellAt ({ 75, 140 }), std::pair (-1, -1));
}

} // namespace
} // namespace tx5
