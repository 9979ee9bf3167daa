#pragma once

#include "core/Tx5LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tx5::test
{

/** Makes the program's look-and-feel the default while it lives, as the root component does. */
class ProgramLookAndFeel
{
public:
    ProgramLookAndFeel();
    ~ProgramLookAndFeel();

private:
    Tx5LookAndFeel lookAndFeel_;
};

/** A control's text (or name) and bounds, for failure messages. */
juce::String describe (const juce::Component& control);

/** A component's bounds in the coordinates of one of its ancestors. */
juce::Rectangle<int> boundsIn (const juce::Component& control, const juce::Component& ancestor);

/** Fails for each visible control that does not lie wholly inside `area` (in `frame`'s coordinates) or
    inside its own parent. */
void expectInside (const juce::Component& frame, juce::Rectangle<int> area,
                   const std::vector<const juce::Component*>& controls);

/** Fails for each pair of visible controls whose bounds (in `frame`'s coordinates) intersect. */
void expectApart (const juce::Component& frame, const std::vector<const juce::Component*>& controls);

/** Width the look-and-feel leaves for a control's text, and the width of the text in the font it draws with.
    Handles text buttons, toggle buttons, labels and combo boxes. */
struct TextFit
{
    juce::String text;
    float textWidth = 0.0f;
    float room = 0.0f;
    /** The font's height and the height it is drawn in (text buttons and labels; 0 where the look-and-feel
        sizes the font to the control). */
    float textHeight = 0.0f;
    float roomHeight = 0.0f;
};

TextFit textFitOf (const juce::Component& control);

/** How much a control's text may be narrowed to fit: not at all, or as far as the text drawing of the
    look-and-feel narrows a line before it cuts it (a label's minimum horizontal scale, else JUCE's default). */
enum class Narrowing
{
    none,
    asDrawn
};

/** Fails for each visible control whose text is wider or taller than the room its look-and-feel gives it. */
void expectTextsFit (const std::vector<const juce::Component*>& controls, Narrowing narrowing = Narrowing::none);

/** The controls and texts a page shows: every showing descendant with room that is a button, label, slider,
    combo box, text editor, progress bar, list, tree or scrolling view, not what lies inside one of them. Other
    components are frames and panels: they are looked through, never listed. */
std::vector<const juce::Component*> controlsOf (const juce::Component& page);

/** Fails unless the laid-out glyphs show every character of the text (nothing cut off for an ellipsis). */
void expectWholeText (juce::GlyphArrangement glyphs, const juce::String& text);

/** Fails unless a click at the centre of a visible `control` lands on it (or one of its children) inside the
    visible `top`. */
void expectReachable (juce::Component& top, const juce::Component& control);

/** Fails unless a one-line text editor shows its whole text inside its border with the caret at the end, as
    after typing (where JUCE scrolls a line to its caret, that scroll counts), and the text in its font fits
    the box's width. */
void expectWholeTextShown (juce::TextEditor& editor);

} // namespace tx5::test
