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
};

TextFit textFitOf (const juce::Component& control);

/** Fails for each visible control whose text is wider than the room its look-and-feel gives it. */
void expectTextsFit (const std::vector<const juce::Component*>& controls);

/** Fails unless the laid-out glyphs show every character of the text (nothing cut off for an ellipsis). */
void expectWholeText (juce::GlyphArrangement glyphs, const juce::String& text);

/** Fails unless a click at the centre of a visible `control` lands on it (or one of its children) inside the
    visible `top`. */
void expectReachable (juce::Component& top, const juce::Component& control);

} // namespace tx5::test
