// The tile's round buttons: the variation "V", "Regenerate Variations" and the engine dots.

#include "pages/browser/SampleBrowserTile.h"

#include <cmath>

namespace tx5
{

namespace
{
// Measures from the centre of the pixel, hence the half-pixel offset, against half the shorter
// side. On a 20 by 20 button pixel (10, 0) is about 9.5 away and hits, while corner (0, 0) is
// about 13.4 away and misses, so JUCE offers that click to whatever lies behind the button.
bool insideCentredCircle (const juce::Component& c, int x, int y)
{
    const auto d = (float) juce::jmin (c.getWidth(), c.getHeight());
    return c.getLocalBounds().toFloat().getCentre().getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f }) <= d * 0.5f;
}

/** The black disc and the engine ring of the "V" and regenerate buttons; returns the ring colour. */
juce::Colour paintRing (juce::Graphics& g, const juce::Component& c, juce::Colour ring, bool highlighted, bool down)
{
    const auto r = (float) juce::jmin (c.getWidth(), c.getHeight()) * 0.5f;
    const auto centre = c.getLocalBounds().toFloat().getCentre();
    const auto circle = juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (centre);
    g.setColour (juce::Colours::black.withAlpha (0.9f));
    g.fillEllipse (circle);
    // A fully transparent colour counts as "none set" and turns into cyan. The returned colour
    // keeps its own alpha; the hover and press alpha below applies to the ring alone, so the
    // symbol drawn by the caller does not change with the mouse.
    const auto colour = ring.isTransparent() ? juce::Colour (0xff00ffff) : ring;
    // The thickness follows the radius between fixed limits: radius 10 gives 1.8, and from about
    // 14 upwards it stays at 2.5.
    const auto t = juce::jlimit (1.2f, 2.5f, 0.18f * r);
    g.setColour (colour.withAlpha (down ? 1.0f : (highlighted ? 0.9f : 0.8f)));
    // A stroke is centred on its outline, so insetting by half the thickness keeps the ring's
    // outer edge on the disc's edge.
    g.drawEllipse (circle.reduced (t * 0.5f), t);
    return colour;
}
} // namespace

SampleBrowserPage::Tile::CircleButton::CircleButton() : juce::Button ("V")
{
    setTooltip ("Generate variations");
}

void SampleBrowserPage::Tile::CircleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto colour = paintRing (g, *this, ringColour_, highlighted, down);
    const auto r = (float) juce::jmin (getWidth(), getHeight()) * 0.5f;
    g.setColour (colour);
    // The letter scales with the radius but never drops below 9: radius 10 gives 9.5, radius 8
    // would give 7.6 and is raised.
    g.setFont (juce::Font (juce::jmax (9.0f, 0.95f * r), juce::Font::bold));
    g.drawText ("V", getLocalBounds().reduced (2), juce::Justification::centred);
}

bool SampleBrowserPage::Tile::CircleButton::hitTest (int x, int y)
{
    return insideCentredCircle (*this, x, y);
}

// A right-button release opens the engine menu and does not reach juce::Button::mouseUp, which is
// where an ordinary click is raised. Any other release takes the normal button path.
void SampleBrowserPage::Tile::CircleButton::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
    {
        juce::Button::mouseUp (e);
        return;
    }
    juce::PopupMenu menu;
    // These ids are matched as literals in handleMenuResult, so both places have to change
    // together.
    menu.addItem (1, "Simple");
    menu.addItem (3, "Creative");
    menu.addItem (8, "Impact");
    menu.addSeparator();
    menu.addItem (100, "Options");
    // The menu is asynchronous and the tile may be deleted while it is open; the SafePointer then
    // reads as null and the result is dropped.
    juce::Component::SafePointer<CircleButton> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [safe] (int result)
    {
        if (safe != nullptr)
            safe->handleMenuResult (result);
    });
}

void SampleBrowserPage::Tile::CircleButton::handleMenuResult (int result)
{
    if (result == 100)
    {
        if (onOptionsRequested_)
            onOptionsRequested_();
        return;
    }
    // Dismissing the menu yields 0, which maps to the empty string; the test of its first
    // character then keeps the callback from running.
    const auto engine = result == 1 ? "simple" : result == 3 ? "creative" : result == 8 ? "impact" : "";
    if (*engine != 0 && onEngineSelected_)
        onEngineSelected_ (engine);
}

SampleBrowserPage::Tile::RecycleButton::RecycleButton() : juce::Button ("Recycle")
{
    setTooltip ("Regenerate Variations");
}

bool SampleBrowserPage::Tile::RecycleButton::hitTest (int x, int y)
{
    return insideCentredCircle (*this, x, y);
}

void SampleBrowserPage::Tile::RecycleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto colour = paintRing (g, *this, ringColour_, highlighted, down);
    const auto r = (float) juce::jmin (getWidth(), getHeight()) * 0.5f;
    const auto centre = getLocalBounds().toFloat().getCentre();
    const auto pointAt = [&] (float angle, float radius)
    { return centre + juce::Point<float> (std::cos (angle), std::sin (angle)) * radius; };
    juce::Path arrows;
    for (int k = 0; k < 3; ++k)
    {
        // Three arrows start a third of a turn apart. With y pointing down, minus half pi puts the
        // first at the top and growing angles run clockwise: -90, 30 and 150 degrees.
        const auto a = (float) k * juce::MathConstants<float>::twoPi / 3.0f - juce::MathConstants<float>::halfPi;
        const auto start = pointAt (a, 0.55f * r);
        // 1.7944 radians is about 103 of the 120 degrees each arrow has, which leaves a gap of
        // some 17 degrees before the next one.
        const auto end = pointAt (a + 1.7944f, 0.55f * r);
        arrows.startNewSubPath (start);
        // The control point is the button's centre, so each curve bows inwards instead of
        // following the circle.
        arrows.quadraticTo (centre, end);
        // The two barbs leave the tip half a radian to either side of its outward direction, a +
        // 1.7944. Changing the sweep above means changing both of these angles too.
        for (const auto head : { a + 1.2944f, a + 2.2944f })
        {
            arrows.startNewSubPath (end);
            arrows.lineTo (end + juce::Point<float> (std::cos (head), std::sin (head)) * (0.15f * r));
        }
    }
    g.setColour (colour);
    g.strokePath (arrows, juce::PathStrokeType (1.5f));
}

SampleBrowserPage::Tile::EngineDotButton::EngineDotButton (const juce::String& engineName, juce::Colour colour,
                                                           const juce::String& tooltip)
    : juce::Button (engineName), engineName_ (engineName), colour_ (colour)
{
    setTooltip (tooltip);
}

void SampleBrowserPage::Tile::EngineDotButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto d = (float) juce::jmin (getWidth(), getHeight());
    const auto circle = juce::Rectangle<float> (d, d).withCentre (getLocalBounds().toFloat().getCentre());
    g.setColour (colour_.withAlpha (down ? 1.0f : (highlighted ? 0.95f : 0.8f)));
    g.fillEllipse (circle);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawEllipse (circle.reduced (0.5f), 1.0f);
    if (marked_)
    {
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        // Drawn after the dark rim, which it largely covers: 1.6 wide around an inset of 1.0
        // reaches from 0.2 to 1.8 inside the edge.
        g.drawEllipse (circle.reduced (1.0f), 1.6f);
    }
}

bool SampleBrowserPage::Tile::EngineDotButton::hitTest (int x, int y)
{
    return insideCentredCircle (*this, x, y);
}

void SampleBrowserPage::Tile::EngineDotButton::setMarked (bool marked)
{
    // Repaints only on a real change, so a caller may set the mark on every refresh at no drawing
    // cost.
    if (marked_ == marked)
        return;
    marked_ = marked;
    repaint();
}

} // namespace tx5
