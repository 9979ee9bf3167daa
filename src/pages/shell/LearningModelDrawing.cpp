/*
 * Paints the learning-model panel and works out where its controls sit, keeping no state between
 * calls. drawPanel fills the tab strip and the card, then gives the content rectangle to the
 * painter picked by the tab index. The painters take strips off the top of their own copy of that
 * rectangle, so the order of the removeFromTop calls is the vertical layout. computeLayout reaches
 * the same content rectangle from the same bounds, and its fixed offsets add up the painters'
 * strip heights. A strip height changed in a painter must therefore be changed in computeLayout,
 * plotArea or customTableBottom too.
 */
#include "pages/shell/LearningModelDrawing.h"

#include "core/Fonts.h"
#include "pages/shell/SettingsPalette.h"

#include <charconv>

namespace tx5::learningDrawing
{

namespace palette = settingsPalette;

namespace
{
const juce::Colour gridColour { 0xff2a2a3e };

using fonts::bold;
using fonts::plain;

// Draws one unwrapped line; the final true makes text too wide for the box end in an ellipsis
// instead of being cut off.
void drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, juce::Font font,
               juce::Colour colour, juce::Justification justification = juce::Justification::centredLeft)
{
    g.setFont (font);
    g.setColour (colour);
    g.drawText (text, box, justification, true);
}

// Unlike drawLine this wraps, and it honours the line breaks in the descriptions; the 3 is the
// line limit.
void drawFitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, juce::Font font,
                 juce::Colour colour)
{
    g.setFont (font);
    g.setColour (colour);
    g.drawFittedText (text, box, juce::Justification::centredLeft, 3);
}

/** A title strip of 30, a gap of 10 and a description of up to three lines; what is left below the gap after it. */
juce::Rectangle<int> drawTitleAndDescription (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                                              const juce::String& description, int descriptionHeight, int gapAfter)
{
    drawLine (g, title, area.removeFromTop (30), bold (16.0f), palette::text);
    area.removeFromTop (10);
    drawFitted (g, description, area.removeFromTop (descriptionHeight), plain (12.0f), palette::secondaryText);
    area.removeFromTop (gapAfter);
    // removeFromTop never takes more than is left, so a short area comes back empty rather than
    // with a negative height.
    return area;
}

/** A box whose height is cut to what remains of the content area. */
juce::Rectangle<int> within (juce::Rectangle<int> content, int x, int y, int w, int h)
{
    // With 10 pixels left below y, a height of 35 becomes 10; a box starting below the content
    // gets height 0. The inner jmax keeps the upper limit from falling below the lower one, which
    // jlimit requires. The width is only kept from going negative, not cut to the content, so
    // callers limit it themselves.
    return { x, y, juce::jmax (0, w), juce::jlimit (0, juce::jmax (0, h), content.getBottom() - y) };
}

void drawCategoryRows (juce::Graphics& g, juce::Rectangle<int> area, const std::vector<CategoryCountRow>& rows)
{
    // The metrics come from the full height, so they must be taken before the loop starts removing
    // rows from the area.
    const auto metrics = categoryRowMetrics ((int) rows.size(), area.getHeight());
    for (const auto& row : rows)
    {
        // A row that no longer fits whole is left out along with those after it, so nothing is
        // painted below the area.
        if (area.getHeight() < metrics.rowHeight)
            break;
        auto line = area.removeFromTop (metrics.rowHeight);
        area.removeFromTop (metrics.gap);

        const auto nameBox = line.removeFromLeft (juce::jmin (line.getWidth(), metrics.nameWidth));
        drawLine (g, shortCategoryName (row.name), nameBox, bold (metrics.fontHeight), juce::Colour (row.colour),
                  juce::Justification::centredRight);

        line.removeFromLeft (10);
        const auto rest = line.getWidth();
        // Keeps 80 pixels free for the 10 gap and the count, and caps the bar at 400: a rest of
        // 300 gives a bar of 220, a rest of 500 gives 400. With a rest under 80 the bar shrinks to
        // nothing and the count takes what is left.
        const auto barWidth = juce::jmax (0, juce::jmin (juce::jmin (rest - 80, 400), rest));
        const auto bar = line.removeFromLeft (barWidth).toFloat();
        g.setColour (gridColour);
        g.fillRoundedRectangle (bar, 3.0f);
        // A category with a zero fraction shows just the empty track. A fraction above 1 is held
        // to the track's full width.
        if (row.fraction > 0.0f)
        {
            g.setColour (juce::Colour (row.colour));
            g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * juce::jmin (1.0f, row.fraction)), 3.0f);
        }

        line.removeFromLeft (10);
        drawLine (g, juce::String (row.count), line, plain (12.0f), palette::secondaryText);
    }
}
} // namespace

juce::Rectangle<int> contentArea (juce::Rectangle<int> bounds)
{
    // The card drawn by drawPanel, inset by 15 on each side: its top offset 46 + 15 = 61, and 61 +
    // 25 below = 86. Panel bounds of 600 x 400 give content of 550 x 314. Small bounds give a zero
    // size, never a negative one.
    return { bounds.getX() + 25, bounds.getY() + 61, juce::jmax (0, bounds.getWidth() - 50),
             juce::jmax (0, bounds.getHeight() - 86) };
}

void drawPanel (juce::Graphics& g, juce::Rectangle<int> bounds, int tab, const LearningFigures& figures)
{
    // The strip is 36 high to hold the 32-high tab buttons from computeLayout with 2 pixels above
    // and below.
    g.setColour (palette::panel);
    g.fillRect (bounds.withHeight (36));

    const juce::Rectangle<int> card (bounds.getX() + 10, bounds.getY() + 46, bounds.getWidth() - 20,
                                     bounds.getHeight() - 56);
    g.setColour (palette::panel.withAlpha (0.3f));
    g.fillRoundedRectangle (card.toFloat(), 4.0f);
    g.setColour (palette::accent.withAlpha (0.3f));
    g.drawRoundedRectangle (card.toFloat(), 4.0f, 1.0f);

    const auto content = contentArea (bounds);
    // The case numbers follow the order of computeLayout's tabButtons; another index leaves the
    // card empty.
    switch (tab)
    {
        case 0: drawStatusTab (g, content, figures); break;
        case 1: drawFeatureSpaceTab (g, content, figures); break;
        case 2: drawConfigTab (g, content); break;
        case 3: drawDataTab (g, content); break;
        case 4: drawManualTab (g, content, figures); break;
        case 5: drawCustomTab (g, content, figures); break;
        default: break;
    }
}

void drawStatusTab (juce::Graphics& g, juce::Rectangle<int> content, const LearningFigures& figures)
{
    auto area = content;
    drawLine (g, "ML MODEL STATUS", area.removeFromTop (35), bold (16.0f), palette::text);
    area.removeFromTop (10);

    const auto status = area.removeFromTop (30);
    g.setColour (juce::Colour (figures.modelReady ? 0xff44ff44 : 0xffffaa00));
    g.fillEllipse ((float) content.getX(), (float) status.getY() + 8.0f, 12.0f, 12.0f);
    // The box is built from the content's left edge, so the text starts 8 pixels after the 12-wide
    // dot.
    drawLine (g, figures.modelReady ? juce::String ("ML Active (Gradient Boosting)") : figures.statusText,
              { content.getX() + 20, status.getY(), juce::jmax (0, content.getWidth() - 20), 30 }, plain (14.0f),
              palette::text);

    drawLine (g, "Total Training Samples: " + juce::String (figures.totalSamples), area.removeFromTop (25),
              plain (12.0f), palette::secondaryText);
    area.removeFromTop (25);
    drawLine (g, "LABELED SAMPLES BY CATEGORY", area.removeFromTop (30), bold (14.0f), palette::text);
    area.removeFromTop (10);
    // The rows get everything left below the headings, and that height decides how tightly
    // categoryRowMetrics packs them.
    drawCategoryRows (g, area, figures.rows);
}

void drawFeatureSpaceTab (juce::Graphics& g, juce::Rectangle<int> content, const LearningFigures& figures)
{
    auto area = content;
    drawLine (g, "FEATURE SPACE (2D Projection)", area.removeFromTop (35), bold (16.0f), palette::text);
    area.removeFromTop (10);

    const auto legend = area.removeFromTop (25);
    const std::array<std::pair<const char*, juce::uint32>, 6> entries { {
        { "Kick", learningColours::kick },
        { "Snare", learningColours::snare },
        { "HiHat", learningColours::hiHat },
        { "Tom", learningColours::tom },
        { "Perc", learningColours::perc },
        { "Crash", learningColours::crash },
    } };
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // One entry takes 71 pixels: a 12 dot, a 4 gap, a 50 label and 5 before the next dot. The
        // sixth therefore ends 421 from the left edge, whatever the content's width.
        const auto x = content.getX() + 71 * (int) i;
        g.setColour (juce::Colour (entries[i].second));
        g.fillEllipse ((float) x, (float) legend.getY() + 4.0f, 12.0f, 12.0f);
        drawLine (g, entries[i].first, { x + 16, legend.getY(), 50, 20 }, plain (11.0f), palette::secondaryText);
    }

    // Takes the whole content, not the reduced area, because plotArea subtracts the title and
    // legend itself.
    const auto plot = plotArea (content);
    const auto px = plot.getX(), py = plot.getY(), pw = plot.getWidth(), ph = plot.getHeight();
    g.setColour (palette::background);
    g.fillRect (plot);
    g.setColour (gridColour);
    for (int k = 1; k <= 3; ++k)
    {
        // Multiplying before dividing keeps the rounding from adding up: at a width of 402 the
        // lines fall at 100, 201 and 301, not 100, 200 and 300.
        g.drawVerticalLine (px + (k * pw) / 4, (float) py, (float) (py + ph));
        g.drawHorizontalLine (py + (k * ph) / 4, (float) px, (float) (px + pw));
    }
    g.setColour (palette::secondaryText);
    g.drawRect (plot, 1);

    const auto labels = plain (11.0f);
    drawLine (g, "LOW", { content.getX() + 5, py + ph / 2 - 8, 35, 16 }, labels, palette::secondaryText,
              juce::Justification::centredRight);
    drawLine (g, "HIGH", { px + pw + 5, py + ph / 2 - 8, 35, 16 }, labels, palette::secondaryText);
    // Centred under the plot: the plot starts 45 in from the content and half the label is 25,
    // which leaves the 20.
    drawLine (g, "TIGHT", { content.getX() + pw / 2 + 20, py + ph + 5, 50, 16 }, labels, palette::secondaryText,
              juce::Justification::centred);
    drawLine (g, "LOOSE", { content.getX() + pw / 2 + 20, py - 18, 50, 16 }, labels, palette::secondaryText,
              juce::Justification::centred);

    // Points are drawn after the grid and border so they stay on top, and later points cover
    // earlier ones where they overlap.
    for (const auto& point : figures.points)
    {
        const auto centre = pointCentre (plot, point).toFloat();
        const auto dot = juce::Rectangle<float> (10.0f, 10.0f).withCentre (centre);
        const juce::Colour colour (point.colour);
        g.setColour (colour);
        g.fillEllipse (dot);
        g.setColour (colour.darker (0.3f));
        g.drawEllipse (dot, 1.0f);
    }

    if (figures.points.empty())
        drawLine (g, "No labeled samples yet", plot, plain (14.0f), palette::secondaryText,
                  juce::Justification::centred);
}

void drawConfigTab (juce::Graphics& g, juce::Rectangle<int> content)
{
    // content is a copy, so taking the strip does not affect the caller. The title ends at 35, and
    // computeLayout puts the first controls at 40.
    drawLine (g, "MODEL CONFIGURATION", content.removeFromTop (35), bold (16.0f), palette::text);
}

void drawDataTab (juce::Graphics& g, juce::Rectangle<int> content)
{
    auto area = content;
    drawLine (g, "DATA MANAGEMENT", area.removeFromTop (35), bold (16.0f), palette::text);
    area.removeFromTop (5);
    drawLine (g, "Export / Import", area.removeFromTop (25), bold (13.0f), palette::text);
    area.removeFromTop (5);
    drawLine (g, "Save or load your training data to share across machines.", area.removeFromTop (20), plain (11.0f),
              palette::secondaryText);
    // The strips above add up to 90, so "Danger Zone" starts at 170. The export and import buttons
    // fill 95 to 135 in between.
    area.removeFromTop (50 + 30); // the buttons' row and a gap
    drawLine (g, "Danger Zone", area.removeFromTop (25), bold (13.0f), juce::Colour (0xffff6666));
    area.removeFromTop (5);
    drawLine (g, "This action cannot be undone.", area.removeFromTop (20), plain (11.0f), juce::Colour (0xffff8888));
}

void drawManualTab (juce::Graphics& g, juce::Rectangle<int> content, const LearningFigures& figures)
{
    auto area = drawTitleAndDescription (g, content, "Manual Classifications",
                                         "Per-file category overrides you've set via right-click > Classify as...\n"
                                         "These are stored in Tobrix5.settings and override ML predictions.",
                                         40, 15);
    drawLine (g, "Files with manual classification: " + juce::String (figures.manualClassificationCount),
              area.removeFromTop (25), plain (14.0f), palette::text);
}

void drawCustomTab (juce::Graphics& g, juce::Rectangle<int> content, const LearningFigures& figures)
{
    // These heights add up to 85, the titleBlock that customTableBottom repeats to place the
    // delete button.
    auto area = drawTitleAndDescription (g, content, "Custom Categories",
                                         "Custom drum categories you've created with their own letters, colors, and "
                                         "frequency ranges.\nStored in custom_categories.json.",
                                         35, 10);

    if (figures.customCategories.empty())
    {
        drawLine (g, "No custom categories defined.", area.removeFromTop (25), juce::Font (13.0f, juce::Font::italic),
                  palette::secondaryText);
        return;
    }

    // Column boxes of one strip: Letter, Name, Frequency Range, Color.
    const auto columns = [] (juce::Rectangle<int> strip)
    {
        // Header and rows are both split here, so the columns line up. The strip is a copy, and
        // the last column takes the remaining width.
        std::array<juce::Rectangle<int>, 4> boxes;
        boxes[0] = strip.removeFromLeft (juce::jmin (strip.getWidth(), 60));
        boxes[1] = strip.removeFromLeft (140);
        boxes[2] = strip.removeFromLeft (140);
        boxes[3] = strip;
        return boxes;
    };

    const auto header = columns (area.removeFromTop (22));
    const auto headerColour = palette::accent.withAlpha (0.5f);
    drawLine (g, "Letter", header[0], bold (11.0f), headerColour);
    drawLine (g, "Name", header[1], bold (11.0f), headerColour);
    drawLine (g, "Frequency Range", header[2], bold (11.0f), headerColour);
    drawLine (g, "Color", header[3], bold (11.0f), headerColour);

    for (const auto& category : figures.customCategories)
    {
        // Draws whole rows only; customTableBottom's rowsFit counts by the same rule, so the two
        // must change together.
        if (area.getHeight() < 25)
            break;
        const auto row = area.removeFromTop (25);
        const auto cells = columns (row);
        g.setColour (category.color);
        g.fillRoundedRectangle ((float) row.getX() + 2.0f, (float) row.getY() + 2.0f, 16.0f, 21.0f, 3.0f);
        // The swatch ends 18 pixels in, so the letter gets 20 to 60, the rest of the first column.
        drawLine (g, category.letter, { row.getX() + 20, row.getY(), 40, 25 }, bold (12.0f), category.color);
        drawLine (g, category.name, cells[1], plain (12.0f), palette::text);
        drawLine (g, frequencyRangeText (category.minFrequency, category.maxFrequency), cells[2], plain (12.0f),
                  palette::secondaryText);
        if (category.enabled)
            drawLine (g, "Active", cells[3], plain (12.0f), juce::Colour (0xff44ff44));
        else
            drawLine (g, "Disabled", cells[3], plain (12.0f), juce::Colour (0xff888888));
    }
}

CategoryRowMetrics categoryRowMetrics (int numRows, int availableHeight)
{
    CategoryRowMetrics metrics;
    // Rows tighten only when there are more than 8 and 28 pixels each would not fit, which also
    // keeps a zero count away from the division. 12 rows in 240 need 336, so each gets 240 / 12 -
    // 2 = 18 plus a gap of 2. The floor of 14 can overflow: 20 rows in 200 still get 14, and
    // drawCategoryRows stops after 12.
    if (numRows > 8 && 28 * numRows > availableHeight)
    {
        metrics.rowHeight = juce::jmax (availableHeight / numRows - 2, 14);
        metrics.gap = 2;
        metrics.nameWidth = 70;
    }
    metrics.fontHeight = metrics.rowHeight < 19 ? 10.0f : 12.0f;
    return metrics;
}

juce::String shortCategoryName (const juce::String& name)
{
    // Ten characters stay whole; eleven or more become the first nine plus three dots.
    return name.length() > 10 ? name.substring (0, 9) + "..." : name;
}

juce::String frequencyRangeText (float minHz, float maxHz)
{
    const auto shortest = [] (float value)
    {
        char buffer[64];
        // Without a precision, to_chars writes the fewest digits that read back as the same float,
        // with no exponent and regardless of locale: 20.0 gives "20" and 62.5 gives "62.5". It
        // adds no terminating zero, so the length is passed on explicitly.
        const auto end = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed).ptr;
        return juce::String (buffer, (size_t) (end - buffer));
    };
    return shortest (minHz) + " - " + shortest (maxHz) + " Hz";
}

juce::Rectangle<int> plotArea (juce::Rectangle<int> content)
{
    auto area = content;
    area.removeFromTop (35 + 10 + 25 + 15); // title, gap, legend, gap
    // The 45 on each side leaves room for the "LOW" and "HIGH" labels, and the 10 above and below
    // helps make room for "LOOSE" and "TIGHT".
    return { area.getX() + 45, area.getY() + 10, juce::jmax (0, area.getWidth() - 90),
             juce::jmax (0, area.getHeight() - 20) };
}

juce::Point<int> pointCentre (juce::Rectangle<int> plot, const FeaturePoint& point)
{
    // Coordinates from 0 to 1 span the plot, with y growing downwards: x = 0.25 in a plot 400 wide
    // lands 100 from its left edge. Nothing is clamped, so values outside that range fall outside
    // the plot.
    return { plot.getX() + (int) ((float) plot.getWidth() * point.x),
             plot.getY() + (int) ((float) plot.getHeight() * point.y) };
}

int customTableBottom (juce::Rectangle<int> content, int numCategories)
{
    const auto titleBlock = 30 + 10 + 35 + 10;
    if (numCategories <= 0)
        return juce::jmin (content.getBottom(), content.getY() + titleBlock + 25);
    // Mirrors drawCustomTab: 85 for the title block, 22 for the header, 25 per row. A content
    // height of 300 fits (300 - 107) / 25 = 7 rows, so ten categories end at 85 + 22 + 175 = 282.
    // An empty list instead counts the single 25-high message line.
    const auto rowsFit = juce::jmax (0, (content.getHeight() - titleBlock - 22) / 25);
    return juce::jmin (content.getBottom(), content.getY() + titleBlock + 22 + 25 * juce::jmin (numCategories, rowsFit));
}

LearningModelLayout computeLayout (juce::Rectangle<int> bounds, int numCustomCategories)
{
    LearningModelLayout layout;
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth();
    const auto s = w / 6;
    for (int i = 0; i < 5; ++i)
        layout.tabButtons[(size_t) i] = { x + i * s + 2, y + 2, s - 4, 32 };
    // The last tab takes the pixels lost in dividing by 6: at a width of 605 the first five are 96
    // wide and this one is 101, ending 2 before the right edge.
    layout.tabButtons[5] = { x + 5 * s + 2, y + 2, w - 5 * s - 4, 32 };

    const auto c = contentArea (bounds);
    const auto cx = c.getX(), cy = c.getY(), cw = c.getWidth();
    layout.confidenceLabel = within (c, cx, cy + 40, juce::jmin (cw, 200), 30);
    // Selectors start 200 in, beside their labels. On content narrower than that the width goes
    // negative, and within turns it into 0.
    layout.confidenceSelector = within (c, cx + 200, cy + 40, juce::jmin (cw - 200, 120), 30);
    layout.confidenceHint = within (c, cx, cy + 75, cw, 20);
    layout.retrainLabel = within (c, cx, cy + 125, 200, 30);
    layout.retrainSelector = within (c, cx + 200, cy + 125, juce::jmin (cw - 200, 150), 30);
    layout.retrainHint = within (c, cx, cy + 160, cw, 20);
    layout.forceRetrain = within (c, cx, cy + 220, juce::jmin (cw, 200), 35);

    // The export row sits in the gap the painting leaves between the hint line and "Danger Zone".
    layout.exportButton = within (c, cx, cy + 95, juce::jmin (cw, 180), 40);
    layout.importButton = within (c, cx + 200, cy + 95, juce::jmin (cw - 200, 180), 40);
    // "This action cannot be undone." ends at 220 in drawDataTab, so the button starts just below
    // it.
    layout.clearAll = within (c, cx + (cw - 300) / 2, cy + 222, 300, 35);

    layout.clearManual = within (c, cx + (cw - 320) / 2, cy + 122, 320, 35);
    // Moves down as categories are added: with three, the table ends at 85 + 22 + 75 = 182 and the
    // button starts at 192. The layout has to be computed again when the number of categories
    // changes.
    layout.deleteCustom = within (c, cx + (cw - 320) / 2, customTableBottom (c, numCustomCategories) + 10, 320, 35);
    return layout;
}

} // namespace tx5::learningDrawing
