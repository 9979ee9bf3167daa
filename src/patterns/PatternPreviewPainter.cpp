/*
 * Paints the preview from view_, which the drawing methods read without changing. The waveform,
 * spectrum and grid lines stretch over the width they are given, with peaks and slices placed by
 * position, markers by time and columns by step, while the pattern rows use cells of a fixed size
 * from patternGrid::Layout. Step indices count from zero in view_ and are shown from one. A
 * selected or playing step outside 0 to gridSize - 1 means there is none. The analysis panel
 * passes its lower part on to the feature bars of the selected step.
 */
#include "patterns/PatternPreviewPainter.h"

#include "patterns/PatternPreviewPalette.h"

#include <algorithm>

namespace tx5
{

namespace
{
using namespace patternPalette;

// Draws dashes of length pixels, one starting at each multiple of every, which must be above zero
// or the loop would not end. The last is cut at bottom: with 2 and 4 over nine pixels, dashes
// start at 0, 4 and 8, the last one pixel high.
void drawDashedVertical (juce::Graphics& g, int x, int top, int bottom, int length, int every)
{
    for (int y = top; y < bottom; y += every)
        g.fillRect (x, y, 1, std::min (length, bottom - y));
}
} // namespace

juce::Colour PatternPreviewPainter::markerColour (const PatternHitMarker& marker)
{
    // ARGB 0, the value of a default-constructed Colour, counts as no colour given, and the
    // category decides instead.
    if (marker.colour.getARGB() != 0)
        return marker.colour;
    switch (marker.category)
    {
        case DrumCategory::Kick:
        case DrumCategory::Snare:
        case DrumCategory::HiHat: return categoryColour (marker.category);
        case DrumCategory::Perc: return juce::Colour (0xffffaa00); // markers set percussion apart from the rows
        default: return text;
    }
}

void PatternPreviewPainter::drawWaveformStrip (juce::Graphics& g, juce::Rectangle<int> area) const
{
    g.setColour (stripBackground);
    g.fillRoundedRectangle (area.toFloat(), 4.0f);
    const int w = area.getWidth(), h = area.getHeight();
    const auto& peaks = view_.waveformPeaks;
    if (peaks.size() < 2 || w <= 0)
        return;

    // The peaks alternate low and high; an odd value at the end is ignored. 64 bits keep c * pairs
    // from overflowing on long waveforms.
    const auto pairs = (juce::int64) (peaks.size() / 2);
    const int centre = area.getY() + h / 2;
    g.setColour (waveform);
    for (int c = 0; c < w; ++c)
    {
        // Spreads the pairs over the width: with 1000 pairs on 400 columns, column 200 reads pair
        // 500. With fewer pairs than columns, neighbouring columns repeat a pair.
        const auto index = (size_t) std::min (pairs - 1, (juce::int64) c * pairs / w);
        const float low = peaks[2 * index], high = peaks[2 * index + 1];
        // y grows downward, so the high peak gives the upper end. A peak of 1.0 reaches 45 pixels
        // from the centre of a 100-pixel strip, which leaves a margin.
        g.drawVerticalLine (area.getX() + c, (float) centre - 0.45f * (float) h * high,
                            (float) centre - 0.45f * (float) h * low);
    }

    g.setColour (text.withAlpha (0.2f));
    g.drawHorizontalLine (centre, (float) area.getX(), (float) area.getRight());

    // The range test implies a gridSize of at least 1, which the division needs. The half step
    // centres the cursor in its column: step 0 of 16 across 320 pixels lands at 10.
    if (view_.isPlaying && view_.playStep >= 0 && view_.playStep < view_.gridSize)
    {
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        const float px = (float) area.getX() + ((float) view_.playStep + 0.5f) * (float) w / (float) view_.gridSize;
        g.drawLine (px, (float) area.getY(), px, (float) area.getBottom());
    }
}

void PatternPreviewPainter::drawSpectralStrip (juce::Graphics& g, juce::Rectangle<int> area) const
{
    g.setColour (stripBackground);
    g.fillRect (area);
    const auto& slices = view_.spectralSlices;
    if (slices.empty())
    {
        g.setColour (text.withAlpha (0.5f));
        g.setFont (plain (14.0f));
        g.drawText ("Computing spectral data...", area, juce::Justification::centred);
        return;
    }

    static constexpr juce::uint32 bandColours[] = { 0xffff4444, 0xffff6644, 0xffffaa44,
                                                    0xffffff44, 0xff44ff44, 0xff44ffff };
    static constexpr const char* bandNames[] = { "SUB", "LOW", "L-MID", "MID", "HIGH", "AIR" };
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // Rounded down: a height of 100 gives 16 pixels per band and leaves 4 at the bottom as
    // background.
    const int bandH = h / 6;
    const int n = (int) slices.size();
    for (int k = 0; k < 6; ++k)
    {
        // Band 0 goes lowest: with bandH at 16 it starts 80 pixels down, and band 5 starts at the
        // top.
        const int bandTop = y + (5 - k) * bandH;
        const juce::Colour colour (bandColours[k]);
        for (int i = 0; i < n; ++i)
        {
            // Energy becomes opacity, raised by half and capped at 1: 0.4 gives 0.6, and 0.8 gives
            // 1.
            g.setColour (colour.withAlpha (std::min (1.0f, 1.5f * slices[(size_t) i].bands[(size_t) k])));
            // The extra pixel hides rounding gaps: 30 slices on 100 pixels start at 0, 3, 6 and
            // 10, while w / n is 3.
            g.fillRect (x + i * w / n, bandTop, std::max (1, w / n) + 1, bandH);
        }
        g.setColour (text.withAlpha (0.7f));
        g.setFont (plain (9.0f));
        // The names lie to the left of the area, so the caller has to keep 40 pixels free there.
        g.drawText (bandNames[k], x - 40, bandTop, 38, bandH, juce::Justification::centredRight);
        g.setColour (juce::Colour (0x40ffffff));
        g.drawHorizontalLine (bandTop, (float) x, (float) (x + w));
    }

    if (view_.hitMarkers.empty() || view_.durationSeconds <= 0.0f)
        return;
    for (const auto& marker : view_.hitMarkers)
    {
        // Drawn 15 ms after the marker's time and held at the right edge. With 2 s on 400 pixels,
        // a marker at 0.485 s lands at about 100.
        const int px = x + (int) ((float) w * std::min (1.0f, (marker.timeSeconds + 0.015f) / view_.durationSeconds));
        const auto colour = markerColour (marker);
        g.setColour (colour.withAlpha (0.6f));
        g.fillRect (px - 1, y, 3, h);
        const juce::Rectangle<float> dot ((float) (px - 5), (float) (y + h - 12), 10.0f, 10.0f);
        g.setColour (colour);
        g.fillEllipse (dot);
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.drawEllipse (dot, 1.0f);
    }
}

void PatternPreviewPainter::drawStepGridLines (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const int gridSize = view_.gridSize, w = area.getWidth();
    if (gridSize <= 0 || w <= 0)
        return;
    const float stepW = (float) w / (float) gridSize;
    const bool triplet = view_.gridType == 1;
    // Serves as a divisor below and, for triplets, as the loop step of the numbers, so it must be
    // at least 1.
    const int group = patternGrid::beatGroup (view_.gridType, view_.subdivision);
    const int top = area.getY(), bottom = area.getBottom();

    // Includes gridSize itself, which gives the closing line at the right edge.
    for (int i = 0; i <= gridSize; ++i)
    {
        const int px = area.getX() + (int) ((float) i * stepW);
        // The order sets precedence: a multiple of subdivision gets the brighter line even where a
        // group starts too. Step 0 is excluded and takes the group style, since 0 % group is 0.
        if (i > 0 && view_.subdivision > 0 && i % view_.subdivision == 0)
        {
            g.setColour (gridLineBase.brighter (0.3f));
            g.fillRect (px, top, 1, bottom - top);
        }
        else if (i % group == 0)
        {
            g.setColour (triplet ? tripletAccent.withAlpha (0.6f) : gridLineBase);
            if (triplet)
                drawDashedVertical (g, px, top, bottom, 2, 4);
            else
                g.fillRect (px, top, 1, bottom - top);
        }
        else
        {
            g.setColour (gridLineBase.withAlpha (triplet ? 0.2f : 0.3f));
            if (triplet)
                drawDashedVertical (g, px, top, bottom, 1, 6);
            else
                g.fillRect (px, top, 1, bottom - top);
        }
    }

    g.setColour (text.withAlpha (0.6f));
    g.setFont (plain (9.0f));
    const int every = triplet ? group : 4;
    for (int n = 0; n < gridSize; n += every)
    {
        // Triplets in groups of three number the groups from 1 to 4 and start again: n = 0, 3, 6,
        // 9, 12 shows 1, 2, 3, 4, 1. A straight grid shows step numbers 1, 5, 9, 13.
        const int number = triplet && group == 3 ? (n / 3) % 4 + 1 : n + 1;
        g.drawText (juce::String (number), area.getX() + (int) ((float) n * stepW), top - 12, 20, 12,
                    juce::Justification::centredLeft);
    }
}

void PatternPreviewPainter::drawSelectedStepOverlay (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const int step = view_.selectedStep, gridSize = view_.gridSize;
    if (step < 0 || step >= gridSize)
        return;
    const int w = area.getWidth();
    const int colW = w / gridSize;
    // Multiplying before dividing keeps the column on the grid lines: step 15 of 16 on 100 pixels
    // starts at 93, where 15 * colW would give 90.
    const int cx = area.getX() + step * w / gridSize;
    g.setColour (accent.withAlpha (0.2f));
    g.fillRect (cx, area.getY(), colW, area.getHeight());
    g.setColour (accent.withAlpha (0.8f));
    g.fillRect (cx, area.getY(), 1, area.getHeight());
    g.fillRect (cx + colW, area.getY(), 1, area.getHeight());
    g.setColour (accent);
    g.setFont (bold (12.0f));
    g.drawText ("STEP " + juce::String (step + 1), cx, area.getY() - 18, colW, 16, juce::Justification::centred);
}

void PatternPreviewPainter::drawPatternRows (juce::Graphics& g, int top) const
{
    const auto& rows = view_.rows;
    if (rows.empty())
        return;
    // p is the column pitch, a cell plus a two-pixel gap. The numbers and the play column are
    // placed with it, so it must agree with the spacing in patternGrid::Layout.
    const int cell = view_.cellSize, p = cell + 2, gridSize = view_.gridSize;
    const bool triplet = view_.gridType == 1;
    const int group = patternGrid::beatGroup (view_.gridType, view_.subdivision);
    const patternGrid::Layout layout (cell, gridSize, (int) rows.size());

    g.setFont (plain (10.0f));
    for (int i = 0; i < gridSize; ++i)
    {
        if (view_.subdivision > 0 && i % view_.subdivision == 0)
            g.setColour (text.withAlpha (0.9f));
        else if (i % group == 0)
            g.setColour ((triplet ? tripletAccent : text).withAlpha (0.8f));
        else
            g.setColour (text.withAlpha (0.4f));
        // Counts within the group, 1, 2, 3, 1, 2, 3, whereas drawStepGridLines() numbers the
        // groups themselves.
        const int number = triplet && group == 3 ? i % 3 + 1 : i + 1;
        g.drawText (juce::String (number), patternGrid::Layout::gridLeft + i * p, top, cell, 20, juce::Justification::centred);
    }

    for (int r = 0; r < (int) rows.size(); ++r)
    {
        const auto& row = rows[(size_t) r];
        g.setColour (row.colour);
        g.setFont (bold (12.0f));
        g.drawText (row.name, layout.labelBounds (r, top), juce::Justification::centredRight);

        // A row may hold fewer steps than the grid; the cells beyond its end are not drawn.
        for (int l = 0; l < gridSize && l < (int) row.steps.size(); ++l)
        {
            const auto cellArea = layout.cellBounds (r, l, top).toFloat();
            const bool on = row.steps[(size_t) l] != 0;
            // A filled step keeps its colour under the mouse; hovering shows on empty cells alone.
            g.setColour (on ? row.colour : (r == view_.hoveredRow && l == view_.hoveredStep ? cellHovered : cellOff));
            g.fillRoundedRectangle (cellArea, 3.0f);
            if (l % group == 0)
            {
                g.setColour (triplet ? tripletAccent.withAlpha (0.5f) : dividerBase.brighter (0.2f));
                g.drawRoundedRectangle (cellArea, 3.0f, triplet ? 1.5f : 1.0f);
            }
            if (on)
            {
                g.setColour (juce::Colours::white.withAlpha (0.3f));
                // The dot is inset six pixels on either side: a 24-pixel cell gets a 12-pixel dot,
                // and a cell of 12 or less gets size zero instead of a negative one.
                const float d = (float) std::max (0, cell - 12);
                g.fillEllipse (cellArea.getX() + 6.0f, cellArea.getY() + 6.0f, d, d);
            }
        }
    }

    if (view_.isPlaying && view_.playStep >= 0 && view_.playStep < gridSize)
    {
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        // Painted last so that the translucent column lies over the cells; it starts below the
        // 20-pixel row of numbers.
        g.fillRect (patternGrid::Layout::gridLeft + view_.playStep * p, top + 25, cell, (int) rows.size() * p);
    }
}

void PatternPreviewPainter::drawStepAnalysisPanel (juce::Graphics& g, juce::Rectangle<int> area) const
{
    if (area.isEmpty())
        return;
    // At most 500 by 120 and centred: in an area of 800 by 200 the panel sits 150 pixels in and 40
    // down. A smaller area shrinks it.
    const int pw = std::min (area.getWidth(), 500), ph = std::min (area.getHeight(), 120);
    const juce::Rectangle<int> panel (area.getX() + std::max (0, (area.getWidth() - pw) / 2),
                                      area.getY() + std::max (0, (area.getHeight() - ph) / 2), pw, ph);
    g.setColour (background.brighter (0.08f));
    g.fillRoundedRectangle (panel.toFloat(), 6.0f);
    g.setColour (accent.withAlpha (0.4f));
    g.drawRoundedRectangle (panel.toFloat(), 6.0f, 2.0f);

    const int step = view_.selectedStep;
    if (step < 0 || step >= view_.gridSize)
    {
        g.setColour (text.withAlpha (0.4f));
        g.setFont (plain (12.0f));
        g.drawText ("Click a waveform column to analyze", panel, juce::Justification::centred);
        return;
    }

    const int lineHeight = std::max (0, std::min (panel.getHeight() - 16, 18));
    juce::Rectangle<int> line (panel.getX() + 10, panel.getY() + 8, std::max (0, panel.getWidth() - 20), lineHeight);
    g.setColour (accent);
    g.setFont (plain (11.0f));
    // removeFromLeft() consumes the line, 60 pixels for the step and 80 for the time, and the
    // prediction gets what remains, so the order of these calls sets the layout.
    g.drawText ("STEP " + juce::String (step + 1), line.removeFromLeft (60), juce::Justification::centredLeft);
    g.setColour (text.withAlpha (0.6f));
    g.setFont (plain (10.0f));
    g.drawText (view_.stepTimeText, line.removeFromLeft (80), juce::Justification::centredLeft);
    g.setColour (juce::Colour (0xff44ff88));
    g.setFont (plain (11.0f));
    g.drawText (view_.predictionText, line, juce::Justification::centredRight);

    auto rest = juce::Rectangle<int> (panel.getX() + 10, line.getBottom(), std::max (0, panel.getWidth() - 20),
                                      std::max (0, panel.getBottom() - line.getBottom()));
    rest.removeFromTop (5);
    drawStepFeatureBars (g, rest.removeFromTop (75));
}

// column is a copy that removeFromTop() uses up from above: the heading first, then 12 pixels per
// bar in list order.
void PatternPreviewPainter::drawBarColumn (juce::Graphics& g, juce::Rectangle<int> column, const char* heading,
                                           std::initializer_list<Bar> bars)
{
    g.setColour (text.withAlpha (0.5f));
    g.setFont (plain (9.0f));
    g.drawText (heading, column.removeFromTop (12), juce::Justification::centredLeft);

    const int colW = column.getWidth();
    const int labelW = std::min (colW, 35);
    // A 240-pixel column has a 35-pixel label, a gap of 3 and a 200-pixel track from 38 to 238.
    const int trackW = std::max (0, colW - 40);
    for (const auto& bar : bars)
    {
        auto row = column.removeFromTop (12);
        g.setColour (text.withAlpha (0.6f));
        g.setFont (plain (8.0f));
        g.drawText (bar.label, row.withWidth (labelW), juce::Justification::centredRight);
        const int trackX = row.getX() + labelW + std::min (3, colW - labelW);
        const juce::Rectangle<float> track ((float) trackX, (float) row.getY() + 1.0f, (float) trackW, 10.0f);
        g.setColour (cellOff);
        g.fillRoundedRectangle (track, 2.0f);
        // A value of 0.25 fills 50 pixels of a 200-pixel track. In a column narrower than 40 a
        // positive value gives a width of zero or less, which the test below leaves out.
        const int barW = (int) ((float) (colW - 40) * bar.value);
        if (barW > 0)
        {
            g.setColour (juce::Colour (bar.argb));
            g.fillRoundedRectangle (track.withWidth ((float) barW), 2.0f);
        }
    }
}

void PatternPreviewPainter::drawStepFeatureBars (juce::Graphics& g, juce::Rectangle<int> area) const
{
    if (view_.selectedStep < 0 || view_.selectedStep >= view_.gridSize)
        return;
    const int w = area.getWidth();
    // Half the width less 5, then a gap of 10: 480 pixels split into 235, 10 and 235. The clamps
    // keep a very narrow area from giving negative widths.
    const int left = std::max (0, std::min (w, w / 2 - 5));
    const int gap = std::min (w - left, 10);
    const auto leftColumn = area.removeFromLeft (left);
    area.removeFromLeft (gap);
    const auto& fp = view_.stepFingerprint;
    const auto& b = fp.bandEnergies;
    drawBarColumn (g, leftColumn, "SPECTRAL",
                   { { "SUB", b[0], 0xffff4444 }, { "LOW", b[1], 0xffff8844 }, { "L-MID", b[2], 0xffffcc44 },
                     { "MID", b[3], 0xff44ff44 }, { "HIGH", b[4], 0xff44ffff }, { "AIR", b[5], 0xffaa88ff } });
    drawBarColumn (g, area, "TEMPORAL",
                   { { "ATK", fp.attackTimeMs, 0xffff77ff }, { "CRST", fp.crestFactor, 0xff77ffff },
                     { "ZCR", fp.zeroCrossingRate, 0xffffff77 }, { "DEC", fp.decayFactor, 0xff77ff77 },
                     { "TCTR", fp.temporalCentroid, 0xffff7777 } });
}

} // namespace tx5
