/*
 * Converts between the hits of a loop, given in seconds, and the rows and cells of a step grid,
 * and works out where those cells lie on screen. Hits become velocities in requantize and markers
 * in markersFromHits, while rowsFromSpectralBands builds rows from ready-made on/off patterns.
 * estimateSwing judges the feel from the hit times alone, without the grid. Layout holds only
 * sizes, and its hit tests reuse the rectangles used for placing, so the two cannot disagree.
 */
#include "patterns/PatternGrid.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "patterns/PatternPreviewPalette.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <regex>

namespace tx5
{

// The whole text must match an entry; nothing is trimmed, so "kick 1" or a leading space gives
// Unclassified.
DrumCategory categoryFromName (const juce::String& name)
{
    static const std::pair<const char*, DrumCategory> names[] = {
        { "kick", DrumCategory::Kick },        { "k", DrumCategory::Kick },
        { "snare", DrumCategory::Snare },      { "s", DrumCategory::Snare },
        { "sn", DrumCategory::Snare },         { "hihat", DrumCategory::HiHat },
        { "hi-hat", DrumCategory::HiHat },     { "hh", DrumCategory::HiHat },
        { "h", DrumCategory::HiHat },          { "tom", DrumCategory::Tom },
        { "t", DrumCategory::Tom },            { "cymbal", DrumCategory::Cymbal },
        { "crash", DrumCategory::Cymbal },     { "c", DrumCategory::Cymbal },
        { "cy", DrumCategory::Cymbal },        { "perc", DrumCategory::Perc },
        { "percussion", DrumCategory::Perc },  { "p", DrumCategory::Perc },
        { "ride", DrumCategory::Ride },        { "r", DrumCategory::Ride },
        { "clap", DrumCategory::Clap },        { "cl", DrumCategory::Clap },
        { "discard", DrumCategory::Discard },  { "x", DrumCategory::Discard },
        { "other", DrumCategory::Other },      { "o", DrumCategory::Other },
        { "custom", DrumCategory::Custom },
    };
    const auto lower = name.toLowerCase();
    for (const auto& [text, category] : names)
        if (lower == text)
            return category;
    return DrumCategory::Unclassified;
}

namespace patternGrid
{

// Tries the number before "bpm" first, then the number after it, and takes only the first match of
// each form. "400bpm bpm90" gives 90: the first form finds 400, which is out of range, and the
// second finds 90.
float bpmFromFileName (const juce::String& name)
{
    static const std::regex expressions[] = {
        std::regex (R"((\d+)\s*[-_]?\s*bpm)", std::regex::ECMAScript | std::regex::icase),
        std::regex (R"(bpm\s*[-_]?\s*(\d+))", std::regex::ECMAScript | std::regex::icase),
    };
    const auto text = name.toLowerCase().toStdString();
    for (const auto& expression : expressions)
    {
        std::smatch match;
        if (! std::regex_search (text, match, expression))
            continue;
        const auto digits = match[1].str();
        int value = 0;
        // from_chars reports a number too large for an int as an error instead of throwing, so a
        // long run of digits in a name is harmless here.
        const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size() || value < 50 || value > 300)
            continue; // too long for an int or out of range: try the other form
        juce::Logger::writeToLog ("[PatternPreviewDialog] Found BPM in filename: " + juce::String (value));
        return (float) value;
    }
    return 0.0f;
}

void requantize (std::vector<PatternCategoryRow>& rows, const std::vector<MultiBandExtractor::ExtractedHit>& hits,
                 float durationSeconds, int gridSize)
{
    // The rows are emptied before the check below, so a loop without a length still leaves them
    // with the right number of steps.
    for (auto& row : rows)
        row.steps.assign ((size_t) std::max (0, gridSize), 0);
    if (durationSeconds <= 0.0f || gridSize <= 0)
        return;

    for (const auto& hit : hits)
    {
        // Rounds down to the step that contains the hit: 0.7 s in a 2 s loop of 16 steps gives
        // 5.6, so step 5. A hit at exactly 2 s would give 16 and is held at 15.
        const auto step = juce::jlimit (0, gridSize - 1, (int) ((float) gridSize * (hit.timeSec / durationSeconds)));
        const auto row = std::find_if (rows.begin(), rows.end(),
                                       [&] (const auto& r) { return (int) r.category == hit.category; });
        if (row == rows.end())
            continue;
        // A strength of 0.5 gives 63. Very weak hits are raised to 1 because 0 means an empty
        // cell. When two hits share a cell, the later one in the list sets the velocity.
        const int velocity = (int) (127.0f * hit.strength);
        row->steps[(size_t) step] = (std::uint8_t) (velocity > 1 ? std::min (velocity, 127) : 1);
    }
}

namespace
{
// Distance within one beat that wraps at its end: phase 0.95 lies 0.05 from grid point 0, not
// 0.95.
float circularDistance (float phase, float gridPoint)
{
    const float d = std::abs (phase - gridPoint);
    return std::min (d, 1.0f - d);
}

// Gives 1 on a grid point and falls in a straight line to 0 at a distance of 1 / factor. With
// factor 16.67 that is 0.06 of a beat, so phase 0.28 scores 0.5 against the point 0.25.
float score (float phase, std::initializer_list<float> gridPoints, float factor)
{
    float nearest = 1.0f;
    for (const float g : gridPoints)
        nearest = std::min (nearest, circularDistance (phase, g));
    return 1.0f - std::min (nearest * factor, 1.0f);
}
} // namespace

SwingEstimate estimateSwing (const std::vector<MultiBandExtractor::ExtractedHit>& hits, float bpm,
                             float durationSeconds)
{
    SwingEstimate estimate;
    if (! hits.empty() && durationSeconds > 0.0f)
    {
        float binary = 0.0f, triplet = 0.0f;
        for (const auto& hit : hits)
        {
            // The factor is 1/60, so the product counts beats and its fraction is the place within
            // the beat. At 120 BPM a hit at 0.625 s is at beat 1.25, phase 0.25: a full binary
            // score and no triplet score.
            const float phase = std::fmod (hit.timeSec * bpm * 0.016666668f, 1.0f);
            binary += score (phase, { 0.0f, 0.25f, 0.5f, 0.75f }, 16.666668f);
            triplet += score (phase, { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f }, 20.0f);
        }
        estimate.binaryScore = binary / (float) hits.size() * 100.0f;
        estimate.tripletScore = triplet / (float) hits.size() * 100.0f;
    }

    const auto b = estimate.binaryScore, t = estimate.tripletScore;
    // One score must lead by more than 10 points to decide the feel; otherwise the defaults stay,
    // undecided at 55 percent.
    if (t > b + 10.0f)
    {
        // A triplet lead of 20 points gives 56.4 percent, and the cap of 66 is reached at a lead
        // of 50.
        estimate.swingPercent = std::min (50.0f + (t - b) * 0.32f, 66.0f);
        estimate.feel = SwingEstimate::Feel::triplet;
    }
    else if (b > t + 10.0f)
    {
        estimate.swingPercent = 50.0f;
        estimate.feel = SwingEstimate::Feel::binary;
    }
    return estimate;
}

int cellSizeForSteps (int gridSize)
{
    return gridSize <= 16 ? 32 : gridSize <= 32 ? 24 : gridSize <= 64 ? 18 : 14;
}

int dialogWidthForGrid (int cellSize, int gridSize)
{
    // 16 steps of 32 px give 34 x 16 + 135 = 679.
    return juce::jlimit (600, 1400, (cellSize + 2) * gridSize + 135);
}

int beatGroup (int gridType, int subdivision)
{
    if (gridType != 1)
        return 4;
    return subdivision == 24 ? 6 : 3;
}

std::vector<float> waveformPeaks (const juce::AudioBuffer<float>& buffer, int columns)
{
    std::vector<float> peaks;
    const auto total = (juce::int64) buffer.getNumSamples();
    if (total == 0 || buffer.getNumChannels() == 0 || columns <= 0)
        return peaks;

    peaks.reserve ((size_t) (2 * columns));
    const auto* samples = buffer.getReadPointer (0);
    // The 64-bit index keeps i * total from overflowing on long buffers.
    for (juce::int64 i = 0; i < columns; ++i)
    {
        // Each column ends where the next begins, so every sample counts once. With 1000 samples
        // and 800 columns, column 3 covers samples 3 and 4. When there are fewer samples than
        // columns, some columns are empty and give the pair 0, 0.
        const auto from = i * total / columns;
        const auto to = std::min (total, (i + 1) * total / columns);
        float low = 0.0f, high = 0.0f;
        for (auto s = from; s < to; ++s)
        {
            low = std::min (low, samples[s]);
            high = std::max (high, samples[s]);
        }
        peaks.push_back (low);
        peaks.push_back (high);
    }
    return peaks;
}

std::vector<PatternHitMarker> markersFromHits (const std::vector<MultiBandExtractor::ExtractedHit>& hits)
{
    std::vector<PatternHitMarker> markers;
    markers.reserve (hits.size());
    for (const auto& hit : hits)
        markers.push_back ({ hit.timeSec, (DrumCategory) hit.category, juce::Colour() });
    return markers;
}

void removeMarkersInStep (std::vector<PatternHitMarker>& markers, int step, float durationSeconds, int gridSize)
{
    if (gridSize <= 0)
        return;
    // The span includes its start but not its end. In a 2 s loop of 16 steps, step 4 runs from 0.5
    // s up to 0.625 s, and a marker at 0.625 s belongs to step 5.
    const float d = durationSeconds / (float) gridSize;
    const float from = (float) step * d, to = (float) (step + 1) * d;
    markers.erase (std::remove_if (markers.begin(), markers.end(),
                                   [&] (const auto& m) { return m.timeSeconds >= from && m.timeSeconds < to; }),
                   markers.end());
}

HitTags tagForRowCategory (DrumCategory category)
{
    switch (category)
    {
        case DrumCategory::Kick: return hitTag::kick;
        case DrumCategory::Snare: return hitTag::snare;
        case DrumCategory::HiHat: return hitTag::hiHat;
        case DrumCategory::Tom: return hitTag::tom;
        case DrumCategory::Cymbal: return hitTag::crash;
        case DrumCategory::Ride: return hitTag::ride;
        case DrumCategory::Clap: return hitTag::clap;
        case DrumCategory::Discard: return hitTag::discard;
        default: return hitTag::percussion;
    }
}

std::vector<PatternCategoryRow> rowsFromSpectralBands (const std::vector<std::vector<bool>>& bandPatterns,
                                                       const std::vector<std::string>& categoryNames, int gridSize)
{
    std::vector<PatternCategoryRow> rows;
    // Bands and names are paired by index; whichever list is longer loses its surplus.
    const auto count = std::min (bandPatterns.size(), categoryNames.size());
    for (size_t i = 0; i < count; ++i)
    {
        PatternCategoryRow row;
        const auto name = juce::String::fromUTF8 (categoryNames[i].c_str());
        row.category = categoryFromName (name);
        row.colour = getDrumCategoryColour (row.category);
        // Custom categories are searched only when the built-in names give no category or Custom
        // itself, so a custom category called "Kick" does not override the built-in one. The row
        // then takes the base category but keeps the custom colour.
        if (row.category == DrumCategory::Unclassified || row.category == DrumCategory::Custom)
        {
            for (const auto& custom : CustomCategoryManager::getInstance().getCategories())
            {
                if (custom.enabled && custom.name == name)
                {
                    row.colour = custom.color;
                    row.category = custom.baseCategory;
                    break;
                }
            }
        }
        row.name = name.toUpperCase();
        // Exactly the grid's steps: a longer band would hold hits no one sees and Save would keep them.
        row.steps.assign ((size_t) std::max (0, gridSize), 0);
        for (size_t k = 0; k < row.steps.size() && k < bandPatterns[i].size(); ++k)
            row.steps[k] = bandPatterns[i][k] ? 1 : 0;
        // A row starts out marked for saving only if it has at least one hit.
        row.saveEnabled = std::find (row.steps.begin(), row.steps.end(), 1) != row.steps.end();
        rows.push_back (std::move (row));
    }

    if (rows.empty())
    {
        const std::pair<const char*, DrumCategory> defaults[] = { { "LOW", DrumCategory::Kick },
                                                                  { "MID", DrumCategory::Snare },
                                                                  { "HIGH", DrumCategory::HiHat } };
        for (size_t i = 0; i < 3; ++i)
        {
            PatternCategoryRow row;
            row.name = defaults[i].first;
            row.category = defaults[i].second;
            row.colour = patternPalette::categoryColour (row.category);
            row.steps.assign ((size_t) std::max (0, gridSize), 0);
            rows.push_back (std::move (row));
        }
    }
    return rows;
}

juce::Rectangle<int> Layout::cellBounds (int row, int step, int top) const
{
    // With 32 px cells, row 1 and step 2 under the default top start at x = 75 + 2 x 34 = 143 and
    // y = 115 + 25 + 34 = 174.
    return { gridLeft + step * pitch(), top + 25 + row * pitch(), cellSize_, cellSize_ };
}

juce::Rectangle<int> Layout::labelBounds (int row, int top) const
{
    return { 0, top + 25 + row * pitch(), labelWidth, cellSize_ };
}

std::pair<int, int> Layout::cellAt (juce::Point<int> point, int top) const
{
    if (gridSize_ <= 0)
        return { -1, -1 };
    // The 2 px gaps between cells belong to no rectangle, so a point there finds no cell.
    for (int r = 0; r < numRows_; ++r)
        for (int s = 0; s < gridSize_; ++s)
            if (cellBounds (r, s, top).contains (point))
                return { r, s };
    return { -1, -1 };
}

int Layout::labelRowAt (juce::Point<int> point, int top) const
{
    for (int r = 0; r < numRows_; ++r)
        if (labelBounds (r, top).contains (point))
            return r;
    return -1;
}

int Layout::stripStepAt (int x, juce::Rectangle<int> area) const
{
    if (gridSize_ <= 0 || area.getWidth() <= 0)
        return -1;
    // On a strip 544 px wide with 16 steps, 100 px from its left edge gives 2.94, so step 2.
    // Points beyond either end give the first or last step.
    return juce::jlimit (0, gridSize_ - 1,
                         (int) ((float) gridSize_ * (float) (x - area.getX()) / (float) area.getWidth()));
}

} // namespace patternGrid

} // namespace tx5
