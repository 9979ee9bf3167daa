/*
 * Draws a small "G" button that passes its row to onGenerate on a left press. The hover flag, set
 * and cleared by the mouse events, only changes the colours and outline.
 */
#include "sequencer/ChannelGenerateButton.h"

namespace tx5
{

ChannelGenerateButton::ChannelGenerateButton (int row, int category, std::function<void (int)> generate)
    : onGenerate (std::move (generate)), row_ (row), category_ (category)
{
}

void ChannelGenerateButton::mouseDown (const juce::MouseEvent& e)
{
    // Fires on press, not on release, so dragging off the button cannot cancel it. The check
    // matters because calling an empty std::function throws.
    if (e.mods.isLeftButtonDown() && onGenerate)
        onGenerate (row_);
}

void ChannelGenerateButton::mouseEnter (const juce::MouseEvent&)
{
    hovered_ = true;
    repaint();
}

void ChannelGenerateButton::mouseExit (const juce::MouseEvent&)
{
    hovered_ = false;
    repaint();
}

void ChannelGenerateButton::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (juce::Colour (hovered_ ? 0xff3a3a3a : 0xff252525));
    g.fillRoundedRectangle (box, 3.0f);
    if (hovered_)
    {
        g.setColour (juce::Colour (0xff00ffff).withAlpha (0.6f));
        g.drawRoundedRectangle (box, 3.0f, 1.0f);
    }
    g.setColour (hovered_ ? juce::Colour (0xff00ffff) : juce::Colour (0xfff5f5f5).withAlpha (0.7f));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("G", getLocalBounds(), juce::Justification::centred, false);
}

} // namespace tx5
