/*
 * Draws a small help bubble that hides itself when clicked, and passes timer ticks on to a
 * callback. Both classes hand events out through optional std::function members, so an unset
 * callback is skipped; the bubble is already hidden when onDismiss runs.
 */
#include "core/MentorNudge.h"

namespace tx5
{

MentorNudge::MentorNudge()
{
    setInterceptsMouseClicks (true, false);
    setSize (bubbleWidth, bubbleHeight);
}

void MentorNudge::mouseUp (const juce::MouseEvent&)
{
    setVisible (false);
    if (onDismiss)
        onDismiss();
}

void MentorNudge::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    // The 6 pixels above the box go to the arrow: at 210 x 42 the box is 208 x 34 at (1, 7), and
    // the arrow's tip sits at (105, 1).
    const juce::Rectangle<float> box ((float) bounds.getX() + 1.0f, (float) bounds.getY() + 7.0f,
                                      (float) juce::jmax (0, bounds.getWidth() - 2),
                                      (float) (juce::jmax (0, bounds.getHeight() - 2) - 6));
    const auto mx = box.getCentreX();
    const auto top = (float) bounds.getY();

    juce::Path arrow;
    arrow.addTriangle (mx - 6.0f, top + 7.0f, mx, top + 1.0f, mx + 6.0f, top + 7.0f);

    const juce::Colour fill (0xff2b2b2b);
    const juce::Colour outline (0xff3a86ff);
    g.setColour (fill);
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (box, 6.0f, 1.5f);
    g.setColour (fill);
    g.fillPath (arrow);
    g.setColour (outline);
    g.strokePath (arrow, juce::PathStrokeType (1.5f));

    const auto rounded = box.toNearestInt();
    const juce::Rectangle<int> textArea (rounded.getX() + 8, rounded.getY() + 2, juce::jmax (0, rounded.getWidth() - 16),
                                         juce::jmax (0, rounded.getHeight() - 4));
    g.setColour (juce::Colour (0xffffffff));
    g.setFont (juce::Font (12.0f));
    g.drawFittedText ("If you need help, click here!", textArea, juce::Justification::centred, 1);
}

void NudgeTimer::timerCallback()
{
    if (onTick)
        onTick();
}

} // namespace tx5
