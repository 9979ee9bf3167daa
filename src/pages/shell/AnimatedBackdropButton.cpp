/*
 * Draws a clickable text button over a drifting tiled picture, or over a flat dark fill while
 * there is no tile. advanceScroll does nothing until loadBackdrop has produced a valid tile; from
 * then on it moves the offset that paint cuts to whole pixels. The mouse handlers record hover and
 * press for paint to pick its colours from, and a release inside the bounds also runs onClick.
 */
#include "pages/shell/AnimatedBackdropButton.h"

#include <utility>

namespace tx5
{

namespace
{
constexpr float cornerSize = 6.0f;
} // namespace

AnimatedBackdropButton::AnimatedBackdropButton (const juce::String& text) : text_ (text)
{
}

void AnimatedBackdropButton::loadBackdrop()
{
    // A failed load leaves the image invalid, so a later call tries again.
    if (backdrop_.isValid())
        return;

    backdrop_ = loadBackdropImage();
    if (backdrop_.isValid())
        halfBackdrop_ = BackdropTile (backdrop_);
}

void AnimatedBackdropButton::advanceScroll()
{
    if (! halfBackdrop_.isValid())
        return;
    // A drift from 3.2 to 3.9 stays at pixel 3 and costs no repaint; one from 3.9 to 4.1 does.
    const auto drawnAt = std::make_pair ((int) scrollX_, (int) scrollY_);
    driftBackdrop (halfBackdrop_, scrollX_, scrollY_);
    // The tile is drawn at whole pixels: a drift within one changes nothing.
    if (std::make_pair ((int) scrollX_, (int) scrollY_) != drawnAt)
        repaint();
}

void AnimatedBackdropButton::mouseEnter (const juce::MouseEvent&)
{
    hovered_ = true;
    repaint();
}

void AnimatedBackdropButton::mouseExit (const juce::MouseEvent&)
{
    hovered_ = false;
    repaint();
}

void AnimatedBackdropButton::mouseDown (const juce::MouseEvent&)
{
    pressed_ = true;
    repaint();
}

void AnimatedBackdropButton::mouseUp (const juce::MouseEvent& event)
{
    pressed_ = false;
    repaint();
    // Letting go outside the button cancels the click. The press is cleared first, so onClick runs
    // with the button already released.
    if (getLocalBounds().contains (event.getPosition()) && onClick)
        onClick();
}

void AnimatedBackdropButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (halfBackdrop_.isValid())
    {
        // The rounded clip ends with this block, so it does not cut the outline drawn below.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (bounds, cornerSize);
        g.reduceClipRegion (clip);
        fillWithTileUnderGradient (g, halfBackdrop_, (int) scrollX_, (int) scrollY_, getLocalBounds(),
                                   juce::ColourGradient (juce::Colours::black.withAlpha (0.15f), 0.0f, bounds.getY(),
                                                         juce::Colour (0xFF161B22).withAlpha (0.25f), 0.0f, bounds.getBottom(), false));
    }
    else
    {
        g.setColour (juce::Colour (0xFF1A1A1A));
        g.fillRoundedRectangle (bounds, cornerSize);
    }

    // A 2 px stroke reaches 1 px to each side of its path, so the 1 px inset keeps it inside the
    // component.
    const auto outline = juce::Rectangle<float> (bounds.getX() + 1.0f, bounds.getY() + 1.0f, juce::jmax (0.0f, bounds.getWidth() - 2.0f),
                                                 juce::jmax (0.0f, bounds.getHeight() - 2.0f));
    if (hovered_ || pressed_)
    {
        g.setColour (juce::Colour (0xFF00FFFF).withAlpha (pressed_ ? 0.9f : 0.6f));
        g.drawRoundedRectangle (outline, cornerSize, 2.0f);
    }
    else
    {
        g.setColour (juce::Colour (0xFF00FFFF).withAlpha (0.3f));
        g.drawRoundedRectangle (outline, cornerSize, 1.5f);
    }

    g.setColour (juce::Colour (pressed_ ? 0xFFFFE44D : 0xFFFFD700));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (text_, getLocalBounds(), juce::Justification::centred, true);
}

} // namespace tx5
