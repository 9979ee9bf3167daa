#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace tx5::fonts
{

/** Height of the text the program's look-and-feel draws on text buttons. */
inline constexpr float buttonTextHeight = 11.0f;

inline juce::Font plain (float height)
{
    return juce::Font (height, juce::Font::plain);
}

inline juce::Font bold (float height)
{
    return juce::Font (height, juce::Font::bold);
}

/** The font of a text button's label under the program's look-and-feel. */
inline juce::Font buttonText()
{
    return plain (buttonTextHeight);
}

/** Width a toggle button of that height needs to show its whole text beside its tick box, as the
    look-and-feel draws it (font of 0.75 x the height up to 15, tick box 1.1 x the font, 12 px of gaps). */
inline int toggleWidthFor (const juce::String& text, int height)
{
    const float fontSize = juce::jmin (15.0f, (float) height * 0.75f);
    return (int) std::ceil (plain (fontSize).getStringWidthFloat (text)) + juce::roundToInt (fontSize * 1.1f) + 14;
}

/** Width a combo box of that height needs to show its widest item beside its arrow, as the look-and-feel
    draws it (font of 0.85 x the height up to 16, 30 px for the arrow, the text label's 5 px borders). */
inline int comboBoxWidthFor (const juce::ComboBox& box, int height)
{
    const auto font = plain (juce::jmin (16.0f, (float) height * 0.85f));
    float widest = 0.0f;
    for (int i = 0; i < box.getNumItems(); ++i)
        widest = juce::jmax (widest, font.getStringWidthFloat (box.getItemText (i)));
    return (int) std::ceil (widest) + 42;
}

} // namespace tx5::fonts
