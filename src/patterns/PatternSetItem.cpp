/*
 * Paints one row of a pattern list and hands the mouse presses on it to the row's owner. Each
 * paint asks the owner for the set afresh, so no pointer to it is kept in between, and linesFor
 * turns the set into labelled lines that paint draws from the top down. heightFor measures those
 * same lines, so the height and the drawing agree. The row's own state is its index and a selected
 * flag, which affects the background alone.
 */
#include "patterns/PatternSetItem.h"

#include "patterns/StepStrip.h"

namespace tx5
{

namespace
{
const juce::Colour grey (0xff808080);

struct Instrument
{
    const char* label;
    DrumCategory category;
    juce::uint32 colour;
};

// The order here is the order of the lines in the row. A category that is not in this table, such
// as Tom, gets no instrument line.
constexpr Instrument instruments[] = { { "Kick", DrumCategory::Kick, 0xffff6b6b },
                                       { "Snare", DrumCategory::Snare, 0xff4ecdc4 },
                                       { "HiHat", DrumCategory::HiHat, 0xffffe66d },
                                       { "Perc", DrumCategory::Perc, 0xff95e1d3 } };

// Lighter tints than the instrument colours. Tom and Cymbal have one too, since a sub-category may
// belong to them although they have no instrument line.
juce::Colour subcategoryColour (DrumCategory category)
{
    switch (category)
    {
        case DrumCategory::Kick: return juce::Colour (0xffff9999);
        case DrumCategory::Snare: return juce::Colour (0xff7fdfdb);
        case DrumCategory::HiHat: return juce::Colour (0xfffff09e);
        case DrumCategory::Tom: return juce::Colour (0xffffb366);
        case DrumCategory::Cymbal: return juce::Colour (0xffd4a5ff);
        case DrumCategory::Perc: return juce::Colour (0xffabf0e0);
        default: return juce::Colour (0xffb19cd9);
    }
}

constexpr int firstLineY = 27;
constexpr int lineStep = 16;
constexpr int lineHeight = 14;
// Labels start at x = 10 and are 55 wide, so the strips begin where they end: 10 + 55 = 65.
constexpr int stripX = 65;
} // namespace

PatternSetItem::PatternSetItem (int index, Owner& owner) : index_ (index), owner_ (owner) {}

// Stores the flag without asking for a repaint; the new background shows at the next paint.
void PatternSetItem::setSelected (bool selected)
{
    selected_ = selected;
}

juce::String PatternSetItem::titleFor (const PatternSet& set, int index)
{
    // A user set with an empty name falls through to the numbered title, so index 0 gives "Pattern
    // 1".
    if (set.isUserPattern && set.name.isNotEmpty())
        return set.name;
    return "Pattern " + juce::String (index + 1);
}

int PatternSetItem::heightFor (const PatternSet& set)
{
    const auto lines = linesFor (set);
    // Without sub-categories the last line is at y = 75 and ends at 75 + 14 + 4 = 93, so the
    // height stays 100. One sub-category puts a line at y = 91 and makes it 109.
    return lines.empty() ? rowHeight : juce::jmax (rowHeight, lines.back().y + lineHeight + 4);
}

// The lines point into the set's own step vectors, so use them only while the set exists and stays
// unchanged.
std::vector<PatternSetItem::Line> PatternSetItem::linesFor (const PatternSet& set)
{
    std::vector<Line> lines;
    auto y = firstLineY;
    for (const auto& instrument : instruments)
    {
        Line line { juce::String (instrument.label) + ":", juce::Colour (instrument.colour), 0.8f, nullptr, y, true };
        const auto found = set.categoryPatterns.find (instrument.category);
        // A missing category and one with no steps both leave the pointer null, which paint shows
        // as "---".
        if (found != set.categoryPatterns.end() && ! found->second.steps.empty())
            line.steps = &found->second.steps;
        lines.push_back (line);
        y += lineStep;
    }
    for (const auto& [name, sub] : set.subcategoryPatterns)
    {
        // The name is cut to six characters, so "OpenHat" becomes ">OpenHa:". Without steps this
        // line shows its label alone, because it is not an instrument line.
        lines.push_back ({ ">" + name.substring (0, 6) + ":", subcategoryColour (sub.category), 0.9f,
                           sub.pattern.steps.empty() ? nullptr : &sub.pattern.steps, y, false });
        y += lineStep;
    }
    return lines;
}

void PatternSetItem::drawSteps (juce::Graphics& g, const std::vector<std::uint8_t>& steps, juce::Rectangle<int> area,
                                juce::Colour colour)
{
    StepStrip::draw (g, steps, area, colour);
}

void PatternSetItem::paint (juce::Graphics& g)
{
    const auto* set = owner_.patternSetAt (index_);
    if (set == nullptr)
        return;

    const auto w = getWidth();
    if (selected_)
        g.fillAll (juce::Colour (0xff00cccc).withAlpha (0.2f));
    else
        g.fillAll (juce::Colour (isMouseOver() ? 0xff303030 : 0xff1a1a1a));
    g.setColour (juce::Colour (0xff404040));
    g.drawRect (getLocalBounds(), 1);

    g.setFont (14.0f);
    g.setColour (set->isUserPattern ? juce::Colour (0xffffd700) : grey);
    g.drawText (set->isUserPattern ? "*" : "o", 10, 5, 15, 20, juce::Justification::centredLeft, true);
    g.setColour (juce::Colours::white);
    g.drawText (titleFor (*set, owner_.listPositionOf (index_)), 28, 5, w - 88, 20, juce::Justification::centredLeft,
                true);
    g.setColour (grey);
    g.drawText ("[" + juce::String (set->getStepCount()) + "]", w - 55, 5, 50, 20, juce::Justification::centredRight,
                true);

    g.setFont (10.0f);
    // The strip starts at 65, so this width leaves 20 pixels free at the right edge.
    const auto stripWidth = w - 85;
    for (const auto& line : linesFor (*set))
    {
        // The lines come in rising y, so the first one below the bottom edge ends the loop.
        if (line.y >= getHeight())
            break; // clipped by the row's bottom
        g.setColour (line.colour.withAlpha (line.labelAlpha));
        g.drawText (line.label, 10, line.y, 55, lineHeight, juce::Justification::centredLeft, true);
        if (line.steps != nullptr)
            drawSteps (g, *line.steps, { stripX, line.y, stripWidth, lineHeight }, line.colour);
        else if (line.isInstrument)
        {
            g.setColour (grey.withAlpha (0.3f));
            g.drawText ("---", stripX, line.y, 100, lineHeight, juce::Justification::centredLeft, true);
        }
    }
}

void PatternSetItem::mouseDown (const juce::MouseEvent& event)
{
    owner_.patternRowPressed (index_, event.mods.isPopupMenu(), event.getScreenPosition());
}

void PatternSetItem::mouseDoubleClick (const juce::MouseEvent&)
{
    owner_.patternRowDoubleClicked (index_);
}

void PatternSetItem::mouseEnter (const juce::MouseEvent&)
{
    // The background depends on isMouseOver, so entering and leaving both need a repaint.
    repaint();
}

void PatternSetItem::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

} // namespace tx5
