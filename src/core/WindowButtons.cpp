/*
 * Places a row of small round buttons over the pages and implements their drawing and clicks.
 * WindowButtonPlaces computes positions from the page bounds alone, so the owner and the pages get
 * the same places. WindowButton draws the ring and passes its colour on to the subclass's glyph.
 * The buttons find their window by walking up from themselves, so they act on whichever window
 * contains them.
 */
#include "core/WindowButtons.h"

namespace tx5
{

namespace
{
// Centres the button in the top 28 px, or in the whole height if that is less: pages at y 0 and
// 400 high give 14 - 10 = 4.
int buttonsTop (juce::Rectangle<int> pages)
{
    return pages.getY() + juce::jmin (pages.getHeight(), 28) / 2 - WindowButtonPlaces::buttonSize / 2;
}
} // namespace

juce::Rectangle<int> WindowButtonPlaces::button (juce::Rectangle<int> pages, int index)
{
    // The row is 4 * 26 + 20 = 124 px wide, so it starts 62 px left of the centre. In pages 800
    // wide from x 0, button 0 starts at 338 and button 4 ends at 462. A change of size, count or
    // spacing needs a new 62.
    const int centre = pages.getX() + pages.getWidth() / 2;
    return { centre - 62 + 26 * index, buttonsTop (pages), buttonSize, buttonSize };
}

juce::Rectangle<int> WindowButtonPlaces::group (juce::Rectangle<int> pages)
{
    return button (pages, 0).getUnion (button (pages, count - 1));
}

juce::Rectangle<int> WindowButtonPlaces::shownGroup (juce::Rectangle<int> pages, bool plugIn)
{
    // The union also covers gaps between shown buttons: in a plug-in 800 px wide it runs from 364
    // to 436, across the hidden drag button's place.
    juce::Rectangle<int> shown;
    for (int i = 0; i < count; ++i)
        if (shows (i, plugIn))
            shown = shown.isEmpty() ? button (pages, i) : shown.getUnion (button (pages, i));
    return shown;
}

juce::Rectangle<int> WindowButtonPlaces::notification (juce::Rectangle<int> pages)
{
    // 28 px from the right edge with a 20 px button leaves a margin of 8 px.
    return { pages.getRight() - 28, buttonsTop (pages), buttonSize, buttonSize };
}

WindowButton::WindowButton (const juce::String& name, const juce::String& tooltip, juce::MouseCursor cursor)
    : juce::Button (name)
{
    setTooltip (tooltip);
    setMouseCursor (cursor);
}

void WindowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The inset leaves room for the outer half of the 1.5 px stroke, which would otherwise be
    // clipped at the bounds.
    const auto r = getLocalBounds().reduced (2).toFloat();
    auto ring = getBaseColour();
    if (down)
        ring = ring.brighter (0.2f);
    else if (highlighted)
        ring = ring.brighter (0.15f);

    g.setColour (ring);
    g.drawEllipse (r, 1.5f);
    paintGlyph (g, r, ring.withAlpha (down ? 1.0f : highlighted ? 0.95f : 0.85f));
}

ExitButton::ExitButton()
    : WindowButton ("Exit", "Exit", juce::MouseCursor::PointingHandCursor)
{
}

void ExitButton::clicked()
{
    // The nearest document window decides what closing means. The return right after the call
    // keeps the button untouched, as a close handler may delete it.
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
    {
        if (auto* window = dynamic_cast<juce::DocumentWindow*> (parent))
        {
            window->closeButtonPressed();
            return;
        }
    }

    // Null where no JUCE application object exists; the click then does nothing.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

juce::Colour ExitButton::getBaseColour() const
{
    return juce::Colour::fromString ("ffFF5F56");
}

void ExitButton::paintGlyph (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    const auto cx = r.getCentreX();
    const auto cy = r.getCentreY();
    const auto d = 0.25f * r.getWidth();
    g.setColour (colour);
    g.drawLine (cx - d, cy - d, cx + d, cy + d, 1.5f);
    g.drawLine (cx + d, cy - d, cx - d, cy + d, 1.5f);
}

PinButton::PinButton()
    : WindowButton ("Pin", "Toggle Always On Top", juce::MouseCursor::PointingHandCursor)
{
}

void PinButton::clicked()
{
    auto* top = getTopLevelComponent();
    if (top == nullptr)
        return;

    // Starts from the window's state and not the button's own, so a click still toggles correctly
    // if other code changed the window.
    const auto onTop = ! top->isAlwaysOnTop();
    top->setAlwaysOnTop (onTop);
    setToggleState (onTop, juce::dontSendNotification);
    repaint();
}

juce::Colour PinButton::getBaseColour() const
{
    return juce::Colour::fromString (getToggleState() ? "ff00FF88" : "ffFFBD2E");
}

void PinButton::paintGlyph (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    const juce::Rectangle<float> dot (r.getCentreX() - 3.0f, r.getCentreY() - 3.0f, 6.0f, 6.0f);
    g.setColour (colour);
    // The toggle state set in clicked() shows twice: a filled dot here and another ring colour in
    // getBaseColour().
    if (getToggleState())
        g.fillEllipse (dot);
    else
        g.drawEllipse (dot, 1.5f);
}

SettingsButton::SettingsButton()
    : WindowButton ("Settings", "Settings", juce::MouseCursor::PointingHandCursor)
{
}

void SettingsButton::clicked()
{
    auto* top = getTopLevelComponent();
    // Without a callback from the owner the click does nothing.
    if (top != nullptr && openSettings)
        openSettings (*top);
}

juce::Colour SettingsButton::getBaseColour() const
{
    return juce::Colour::fromString ("ff9966FF");
}

void SettingsButton::paintGlyph (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (juce::Font (0.45f * r.getWidth(), juce::Font::bold));
    g.drawText ("S", r.toNearestInt(), juce::Justification::centred, true);
}

DragButton::DragButton()
    : WindowButton ("Drag", "Drag to move window", juce::MouseCursor::DraggingHandCursor)
{
}

void DragButton::mouseDown (const juce::MouseEvent& e)
{
    // The position is converted to the window's coordinates, because the dragger moves the window
    // and not this button. mouseDrag has to convert the same way, or the window would jump.
    if (auto* top = getTopLevelComponent())
        dragger_.startDraggingComponent (top, e.getEventRelativeTo (top));
    // The base class still needs the event for its pressed state, which paintButton shows.
    WindowButton::mouseDown (e);
}

void DragButton::mouseDrag (const juce::MouseEvent& e)
{
    // The null constrainer means no limits are applied to the window's position.
    if (auto* top = getTopLevelComponent())
        dragger_.dragComponent (top, e.getEventRelativeTo (top), nullptr);
    WindowButton::mouseDrag (e);
}

juce::Colour DragButton::getBaseColour() const
{
    return juce::Colour::fromString ("ff00CFCF");
}

void DragButton::paintGlyph (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    const auto width = 0.4f * r.getWidth();
    const auto left = r.getCentreX() - 0.2f * r.getWidth();
    g.setColour (colour);
    // Three bars 1.5 px high and 3.75 px apart; together they reach from 4.5 px above the centre
    // to 4.5 px below it.
    for (const auto top : { r.getCentreY() - 4.5f, r.getCentreY() - 0.75f, r.getCentreY() + 3.0f })
        g.fillRoundedRectangle (left, top, width, 1.5f, 0.75f);
}

MentorButton::MentorButton()
    : WindowButton ("Mentor", "Open Mentor for this section", juce::MouseCursor::PointingHandCursor)
{
}

juce::Colour MentorButton::getBaseColour() const
{
    return juce::Colour::fromString ("ff3A86FF");
}

void MentorButton::paintGlyph (juce::Graphics& g, juce::Rectangle<float>, juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    // Uses the full bounds and a fixed font size, so unlike the other glyphs this one doesn't
    // scale with the ring.
    g.drawFittedText ("?", getLocalBounds(), juce::Justification::centred, 1);
}

} // namespace tx5
