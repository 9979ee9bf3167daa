/*
 * Shows a small per-beat button whose left press opens a menu and whose choice goes to onGenerate
 * with the beat index. The path runs from mouseDown through showContextMenu to handleMenuResult,
 * which maps the item number to a mode. Two flags, hovered and highlighted, select what paint
 * draws.
 */
#include "sequencer/BarGeneratorButton.h"

namespace tx5
{

BarGeneratorButton::BarGeneratorButton (int beatIndex, Generate generate)
    : onGenerate (std::move (generate)), beatIndex_ (beatIndex)
{
}

void BarGeneratorButton::setHighlighted (bool highlighted)
{
    if (highlighted == highlighted_)
        return;
    highlighted_ = highlighted;
    repaint();
}

juce::PopupMenu BarGeneratorButton::buildMenu()
{
    // The item numbers are matched by hand in handleMenuResult. JUCE reports 0 for a dismissed
    // menu, so 0 cannot be an item.
    juce::PopupMenu menu;
    menu.addItem (1, "Variation");
    menu.addItem (2, "Fill");
    menu.addItem (3, "Break");
    return menu;
}

void BarGeneratorButton::handleMenuResult (int result)
{
    if (result <= 0)
        return;
    const auto mode = result == 2   ? BarPatternGenerator::Mode::Fill
                      : result == 3 ? BarPatternGenerator::Mode::Break
                                    : BarPatternGenerator::Mode::Variation;
    if (onGenerate)
        onGenerate (beatIndex_, mode);
}

void BarGeneratorButton::showContextMenu()
{
    // The menu is asynchronous and may outlast the button; the SafePointer turns null when the
    // button is deleted, and the result is then dropped.
    juce::Component::SafePointer<BarGeneratorButton> self (this);
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (80),
                               [self] (int result)
    {
        if (auto* button = self.getComponent())
            button->handleMenuResult (result);
    });
}

void BarGeneratorButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown())
        showContextMenu();
}

void BarGeneratorButton::mouseEnter (const juce::MouseEvent&)
{
    hovered_ = true;
    // Entering also highlights the button. Leaving clears only the hover, so the highlight stays
    // until setHighlighted (false).
    highlighted_ = true;
    repaint();
}

void BarGeneratorButton::mouseExit (const juce::MouseEvent&)
{
    hovered_ = false;
    repaint();
}

void BarGeneratorButton::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat().reduced (1.0f);
    // Hover raises the opacity only together with the highlight: if setHighlighted (false) arrives
    // under the pointer, the box is drawn at 0.15 in the hover colour with the small grey dot.
    const float alpha = highlighted_ ? (hovered_ ? 1.0f : 0.6f) : 0.15f;
    g.setColour (juce::Colour (hovered_ ? 0xff3a3a3a : 0xff1a1a1a).withAlpha (alpha));
    g.fillRoundedRectangle (box, 2.0f);

    const auto centre = box.getCentre();
    if (highlighted_ && hovered_)
    {
        g.setColour (juce::Colour (0xff00ffff).withAlpha (0.7f));
        g.drawRoundedRectangle (box, 2.0f, 1.0f);
        g.setColour (juce::Colour (0xff00ffff));
        g.setFont (juce::Font (9.0f));
        g.drawText ("gen", getLocalBounds(), juce::Justification::centred, false);
    }
    else if (highlighted_)
    {
        g.setColour (juce::Colour (0xfff5f5f5).withAlpha (0.5f));
        g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (centre));
    }
    else
    {
        g.setColour (juce::Colour (0xff808080).withAlpha (0.2f));
        g.fillEllipse (juce::Rectangle<float> (3.0f, 3.0f).withCentre (centre));
    }
}

} // namespace tx5
