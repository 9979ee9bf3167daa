/*
 * Turns the texts that name a step's controls into small drawings, set out in rows. Each text is
 * parsed into a kind and a value; the box widths and advances of the props then decide where rows
 * break, and from these rows come both the height a parent should give the strip and the box
 * positions. Painting asks for the same positions, so measuring and drawing agree as long as they
 * use the same width and the shared font.
 */
#include "pages/shell/MentorPropsStrip.h"

namespace tx5
{

namespace
{
int textWidth (const juce::Font& font, const juce::String& text)
{
    // The cast drops the fraction of a pixel; the padding that the callers add leaves room for it.
    return (int) font.getStringWidthFloat (text);
}

void drawBox (juce::Graphics& g, juce::Rectangle<float> box, float radius, juce::Colour fill, juce::Colour outline)
{
    g.setColour (fill);
    g.fillRoundedRectangle (box, radius);
    g.setColour (outline);
    // A stroke of width 1 is centred on its path, so the path is moved in by half a pixel to keep
    // the outline inside the box.
    g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, box.getWidth() - 1.0f, box.getHeight() - 1.0f, radius, 1.0f);
}
} // namespace

MentorStepProp MentorStepProp::parse (const juce::String& entry)
{
    MentorStepProp prop;
    const auto colon = entry.indexOfChar (':');
    // Without a colon the whole entry is the text of a plain prop, spaces included.
    if (colon < 0)
    {
        prop.text = entry;
        return prop;
    }

    // Only the first colon splits, so "BTN:Save: all" is a button reading "Save: all". The word
    // may have any case and outer spaces: "btn :Next" works too. An unknown word leaves the kind
    // plain and is dropped, so "FOO:bar" reads "bar".
    const auto word = entry.substring (0, colon).toUpperCase().trim();
    const auto value = entry.substring (colon + 1);
    if (word == "BTN")
        prop.kind = button;
    else if (word == "DROPDOWN")
        prop.kind = dropdown;
    else if (word == "ICON")
        prop.kind = icon;
    else if (word == "CARD")
        prop.kind = card;
    else if (word == "STEM")
        prop.kind = stem;

    if (prop.kind == dropdown)
    {
        // "DROPDOWN:A | B|C" gives the options A, B and C and shows A. An empty value gives no
        // options, hence the check before the first is read.
        prop.options = juce::StringArray::fromTokens (value, "|", {});
        prop.options.trim();
        prop.text = prop.options.isEmpty() ? juce::String() : prop.options[0];
    }
    else
    {
        prop.text = value.trim();
    }
    return prop;
}

void MentorPropsStrip::setProps (const juce::StringArray& entries)
{
    props_.clear();
    for (const auto& entry : entries)
        props_.add (MentorStepProp::parse (entry));
    // This is the height of a single row, as the width is not considered here; heightFor() adds
    // the wrapped rows.
    preferredHeight_ = props_.isEmpty() ? 0 : stripHeight;
    resized();
    repaint();
}

juce::Font MentorPropsStrip::font()
{
    // Used for measuring and for painting alike; a different font in one of them would make texts
    // miss their boxes.
    return juce::Font (12.0f, juce::Font::bold);
}

int MentorPropsStrip::boxWidth (const MentorStepProp& prop)
{
    const auto f = font();
    // Text sets the width except for icons and stems, whose 32 leaves 4 beside the circle of 28. A
    // card with a text of 100 would need 136 and gets the minimum of 180; with a text of 160 it
    // gets 196.
    switch (prop.kind)
    {
        case MentorStepProp::dropdown: return textWidth (f, prop.text + " v") + 36;
        case MentorStepProp::icon:
        case MentorStepProp::stem: return 32;
        case MentorStepProp::card: return juce::jmax (textWidth (f, prop.text) + 36, cardMinWidth);
        default: return textWidth (f, prop.text) + 24;
    }
}

int MentorPropsStrip::advance (const MentorStepProp& prop)
{
    // The gap after a box is 6 for an icon (32 + 6) and 10 for the other kinds, so a stem advances
    // 42.
    switch (prop.kind)
    {
        case MentorStepProp::icon: return 38;
        case MentorStepProp::stem: return 42;
        default: return boxWidth (prop) + 10;
    }
}

std::vector<int> MentorPropsStrip::rowsOf (int width) const
{
    std::vector<int> rows;
    int row = 0, x = 0;
    for (const auto& prop : props_)
    {
        // Three cards of 180 in a width of 400: the second starts at 190 and ends at 370, the
        // third would start at 380 and end at 560, so the rows are 0, 0, 1. The test for x above 0
        // keeps a prop wider than the strip from leaving an empty row before it.
        if (x > 0 && x + boxWidth (prop) > width)
        {
            ++row;
            x = 0;
        }
        rows.push_back (row);
        x += advance (prop);
    }
    return rows;
}

int MentorPropsStrip::heightFor (int width) const
{
    if (props_.isEmpty())
        return 0;
    // The last prop has the highest row index, so it gives the number of extra rows: two rows need
    // 48 + 38 = 86. Reading it requires at least one prop, which the check above ensures.
    return stripHeight + rowsOf (width).back() * (boxHeight + rowGap);
}

std::vector<juce::Rectangle<int>> MentorPropsStrip::boxPlaces (int width, int height) const
{
    std::vector<juce::Rectangle<int>> places;
    if (props_.isEmpty())
        return places;
    const auto rows = rowsOf (width);
    const int rowCount = rows.back() + 1;
    // Two rows in a height of 86 take 28 + 10 + 28 = 66, so the first starts at y 10 and the
    // second at 48. With too little height the top turns negative and the rows overflow at both
    // ends.
    const int top = (height - (rowCount * boxHeight + (rowCount - 1) * rowGap)) / 2;
    int x = 0;
    for (int i = 0; i < props_.size(); ++i)
    {
        // x restarts where rowsOf() restarted it and grows by the same advance, so each box lies
        // where the wrapping test placed it.
        if (i > 0 && rows[(size_t) i] != rows[(size_t) i - 1])
            x = 0;
        places.emplace_back (x, top + rows[(size_t) i] * (boxHeight + rowGap), boxWidth (props_[i]), boxHeight);
        x += advance (props_[i]);
    }
    return places;
}

// The comparison is case-sensitive; paint() passes the code trimmed and in upper case, and handles
// "ALL" itself.
juce::Colour MentorPropsStrip::stemColour (const juce::String& code)
{
    if (code == "D")
        return juce::Colour (0xffe53935);
    if (code == "B")
        return juce::Colour (0xff3a86ff);
    if (code == "M")
        return juce::Colour (0xff4caf50);
    return juce::Colour (0xff9c27b0); // "V" and any other code
}

void MentorPropsStrip::paint (juce::Graphics& g)
{
    if (props_.isEmpty())
        return;

    g.setFont (font());
    const auto h = (float) boxHeight;
    const auto places = boxPlaces (getWidth(), getHeight());

    for (int i = 0; i < props_.size(); ++i)
    {
        const auto& prop = props_.getReference (i);
        const int x = places[(size_t) i].getX(), y0 = places[(size_t) i].getY();
        const int w = boxWidth (prop);
        const auto left = (float) x;
        const auto top = (float) y0;

        switch (prop.kind)
        {
            case MentorStepProp::dropdown:
            {
                drawBox (g, { left, top, (float) w, h }, 4.0f, juce::Colour (0xff2b2b2b), juce::Colour (0xff3a3a3a));
                g.setColour (juce::Colours::white);
                // The text starts 10 from the left and ends 28 before the right edge, while the
                // arrow begins 16 before it. The text is measured with " v" added, which makes up
                // part of that room.
                const int textW = juce::jmax (0, w - 38); // room for the arrow
                g.drawFittedText (prop.text, x + 10, y0, textW, boxHeight, juce::Justification::centredLeft, 1);
                juce::Path arrow;
                // Points down, 10 wide, ending 6 before the right edge; y 11 to 17 is the middle
                // of the box height of 28.
                arrow.addTriangle (left + (float) w - 16.0f, top + 11.0f, left + (float) w - 6.0f, top + 11.0f,
                                   left + (float) w - 11.0f, top + 17.0f);
                g.setColour (juce::Colour (0xffb0b0b0));
                g.fillPath (arrow);
                break;
            }
            case MentorStepProp::icon:
                g.setColour (juce::Colour (0xff3a86ff));
                g.fillEllipse (left, top, h, h);
                g.setColour (juce::Colours::white);
                g.drawFittedText (prop.text, x, y0, boxHeight, boxHeight, juce::Justification::centred, 1);
                break;
            case MentorStepProp::card:
            {
                const juce::Rectangle<float> box (left, top, (float) w, h);
                // The gradient runs in the strip's coordinates, so it starts at this row's top;
                // fixed values would shade the cards of a second row differently.
                g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1a1a2a), 0.0f, top, juce::Colour (0xff2a2a3a), 0.0f,
                                                         top + h, false));
                g.fillRoundedRectangle (box, 6.0f);
                g.setColour (juce::Colour (0xff3a86ff));
                g.drawRoundedRectangle (left + 0.5f, top + 0.5f, (float) w - 1.0f, h - 1.0f, 6.0f, 1.2f);
                g.setColour (juce::Colours::white);
                g.drawFittedText (prop.text, x, y0, w, boxHeight, juce::Justification::centred, 1);
                break;
            }
            case MentorStepProp::stem:
            {
                const auto code = prop.text.toUpperCase().trim();
                const juce::Rectangle<float> circle (left, top, h, h);
                if (code == "ALL")
                {
                    const juce::uint32 quarters[] = { 0xff9c27b0, 0xffe53935, 0xff3a86ff, 0xff4caf50 };
                    // Pie angles run clockwise from the top, so the quarters start at the upper
                    // right. Their colours are those stemColour() gives for V, D, B and M. This i
                    // counts quarters and hides the prop index within the loop.
                    for (int i = 0; i < 4; ++i)
                    {
                        juce::Path slice;
                        const auto start = juce::MathConstants<float>::halfPi * (float) i;
                        slice.addPieSegment (circle, start, start + juce::MathConstants<float>::halfPi, 0.0f);
                        g.setColour (juce::Colour (quarters[i]));
                        g.fillPath (slice);
                    }
                    g.setColour (juce::Colours::white);
                    g.drawEllipse (circle, 1.0f);
                }
                else
                {
                    g.setColour (stemColour (code));
                    g.fillEllipse (circle);
                    g.setColour (juce::Colours::white);
                    g.drawEllipse (circle, 1.0f);
                    g.drawFittedText (code, x, y0, boxHeight, boxHeight, juce::Justification::centred, 1);
                }
                break;
            }
            // Buttons and plain texts share this look.
            default:
                drawBox (g, { left, top, (float) w, h }, 4.0f, juce::Colour (0xff2f2f2f), juce::Colour (0xff4a4a4a));
                g.setColour (juce::Colours::white);
                g.drawFittedText (prop.text, x, y0, w, boxHeight, juce::Justification::centred, 1);
                break;
        }
    }
}

} // namespace tx5
