#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5::settingsPalette
{

// The dark palette the settings dialog and its panels share.
inline const juce::Colour background { 0xff1a1a2e };
inline const juce::Colour panel { 0xff252540 };
inline const juce::Colour dialogHeader { 0xff252545 };
inline const juce::Colour accent { 0xff00ffff };
inline const juce::Colour text { 0xffe0e0e0 };
inline const juce::Colour secondaryText { 0xff808090 };
inline const juce::Colour tick { 0xff44ff44 };

/** A combo box on the panel background with the accent outline at the given alpha. */
inline void styleSelector (juce::Component& selector, float outlineAlpha)
{
    selector.setColour (juce::ComboBox::backgroundColourId, panel);
    selector.setColour (juce::ComboBox::textColourId, text);
    selector.setColour (juce::ComboBox::outlineColourId, accent.withAlpha (outlineAlpha));
}

/** Rounded card (corner 4) filled with the panel colour at 0.3, outlined in accent at the given alpha. */
inline void drawCard (juce::Graphics& g, juce::Rectangle<int> area, float outlineAlpha)
{
    g.setColour (panel.withAlpha (0.3f));
    g.fillRoundedRectangle (area.toFloat(), 4.0f);
    g.setColour (accent.withAlpha (outlineAlpha));
    g.drawRoundedRectangle (area.toFloat(), 4.0f, 1.0f);
}

} // namespace tx5::settingsPalette
