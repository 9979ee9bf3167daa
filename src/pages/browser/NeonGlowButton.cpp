/*
 * Draws an outlined button whose colour brightens on hover and press, and diverts right clicks to
 * their own callback when one is set.
 */
#include "pages/browser/NeonGlowButton.h"

namespace tx5
{

NeonGlowButton::NeonGlowButton (juce::Colour baseColour, const juce::String& text) : juce::TextButton (text), baseColour_ (baseColour)
{
}

void NeonGlowButton::mouseDown (const juce::MouseEvent& e)
{
    // Returning before the base class sees the press keeps the button from going down, so a right
    // click does not also fire onClick.
    if (e.mods.isRightButtonDown() && onRightClick)
    {
        onRightClick (e.getScreenPosition());
        return;
    }
    juce::TextButton::mouseDown (e);
}

void NeonGlowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto colour = down ? baseColour_.brighter (0.3f) : highlighted ? baseColour_.brighter (0.2f) : baseColour_;
    const auto bounds = getLocalBounds().toFloat();
    // The inset is capped at half of each side, so a 1 pixel wide button shrinks to width 0 and
    // not below.
    const auto inner = bounds.reduced (juce::jmin (1.0f, bounds.getWidth() * 0.5f), juce::jmin (1.0f, bounds.getHeight() * 0.5f));
    g.setColour (colour);
    g.drawRoundedRectangle (inner, 2.0f, 1.5f);

    if (getButtonText().isEmpty())
        return;
    g.setColour (colour.withAlpha (down ? 1.0f : highlighted ? 0.95f : 0.85f));
    g.setFont (juce::Font (0.6f * inner.getHeight(), juce::Font::bold));
    g.drawText (getButtonText(), inner, juce::Justification::centred, false);
}

} // namespace tx5
