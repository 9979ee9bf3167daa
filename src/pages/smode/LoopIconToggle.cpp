/*
 * Draws a toggle button as a tick box with a loop icon beside it, building the icon as a path in a
 * unit square and scaling it to the space left.
 */
#include "pages/smode/LoopIconToggle.h"

namespace tx5
{

LoopIconToggle::LoopIconToggle()
    : juce::ToggleButton (juce::String::charToString ((juce::juce_wchar) 0x1F501))
{
}

juce::Path LoopIconToggle::loopIcon()
{
    juce::Path path;
    path.startNewSubPath (0.15f, 0.55f);
    path.lineTo (0.15f, 0.35f);
    path.lineTo (0.8f, 0.35f);
    path.startNewSubPath (0.85f, 0.45f);
    path.lineTo (0.85f, 0.65f);
    path.lineTo (0.2f, 0.65f);
    juce::Path stroked;
    // The stroke becomes an outline, so lines and arrow heads can be filled together as one path.
    juce::PathStrokeType (0.08f).createStrokedPath (stroked, path);
    stroked.addTriangle (0.72f, 0.22f, 0.92f, 0.35f, 0.72f, 0.48f);
    stroked.addTriangle (0.28f, 0.52f, 0.08f, 0.65f, 0.28f, 0.78f);
    return stroked;
}

void LoopIconToggle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    auto bounds = getLocalBounds().toFloat().reduced (2.0f);
    const auto tick = findColour (juce::ToggleButton::tickColourId);
    const auto off = findColour (juce::ToggleButton::tickDisabledColourId);
    // removeFromLeft also shortens bounds: a square as wide as the button is high goes to the box,
    // the rest to the icon.
    const auto box = bounds.removeFromLeft (bounds.getHeight()).reduced (3.0f);
    g.setColour (off);
    g.drawRoundedRectangle (box, 3.0f, 1.0f);
    if (getToggleState())
    {
        g.setColour (tick);
        g.fillRoundedRectangle (box.reduced (3.0f), 2.0f);
    }
    const auto iconArea = bounds.reduced (2.0f);
    const float side = std::min (iconArea.getWidth(), iconArea.getHeight());
    auto icon = loopIcon();
    // Scaled by the shorter side to keep its proportions, then set at the left edge and centred
    // vertically.
    icon.applyTransform (juce::AffineTransform::scale (side).translated (iconArea.getX(), iconArea.getCentreY() - side / 2.0f));
    g.setColour (getToggleState() ? tick : (highlighted ? juce::Colours::white : juce::Colours::lightgrey));
    g.fillPath (icon);
}

} // namespace tx5
