/*
 * Turns a vertical drag into a clamped dB value, and draws it as a fill level with a floating
 * readout. Pressing the mouse records the starting value and position, each drag event computes
 * the new value from these and reports it through onValueChange, and releasing removes the
 * readout. The stored value stays within minDb and maxDb on both paths that set it.
 */
#include "sequencer/VolumeKnobButton.h"

#include <cmath>

namespace tx5
{

VolumeKnobButton::VolumeKnobButton()
{
    setTooltip ("Drag up/down to adjust preview volume");
}

VolumeKnobButton::~VolumeKnobButton() = default;

void VolumeKnobButton::setValueDb (float dB)
{
    // Does not call onValueChange, so an owner can set the value without being called back.
    valueDb_ = juce::jlimit (minDb, maxDb, dB);
    repaint();
}

float VolumeKnobButton::gainForDb (float dB)
{
    // For example, 0 dB gives 1.0, -6 dB about 0.50 and +6 dB about 2.0.
    return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
}

juce::String VolumeKnobButton::formatDb (float dB)
{
    return (dB >= 0.0f ? "+" : "") + juce::String (dB, 1) + " dB";
}

void VolumeKnobButton::mouseDown (const juce::MouseEvent& e)
{
    isDragging_ = true;
    dragStartDb_ = valueDb_;
    dragStartY_ = e.getPosition().y;
    showReadout();
    repaint();
}

void VolumeKnobButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! isDragging_)
        return;

    // Measured from the press, not from the last event, so rounding does not add up. Screen y
    // grows downwards, hence start minus current: from 0 dB, 20 pixels up gives +6 dB and 40
    // pixels up is still held at +6.
    valueDb_ = juce::jlimit (minDb, maxDb, dragStartDb_ + 0.3f * (float) (dragStartY_ - e.getPosition().y));
    if (onValueChange)
        onValueChange (valueDb_);
    showReadout();
    repaint();
}

void VolumeKnobButton::mouseUp (const juce::MouseEvent&)
{
    isDragging_ = false;
    // Deleting the label also takes it out of the parent.
    valueLabel_.reset();
    repaint();
}

void VolumeKnobButton::showReadout()
{
    auto* parent = getParentComponent();
    if (valueLabel_ == nullptr)
    {
        valueLabel_ = std::make_unique<juce::Label>();
        valueLabel_->setJustificationType (juce::Justification::centred);
        valueLabel_->setFont (juce::Font (12.0f, juce::Font::bold));
        valueLabel_->setColour (juce::Label::textColourId, juce::Colour (0xff00ffff));
        valueLabel_->setColour (juce::Label::backgroundColourId, juce::Colour (0xe0000000));
        valueLabel_->setInterceptsMouseClicks (false, false);
        // The label lies above the knob, outside its bounds, where a child would be clipped. It
        // therefore belongs to the parent, and its bounds below are in the parent's coordinates.
        if (parent != nullptr)
            parent->addAndMakeVisible (*valueLabel_);
    }
    valueLabel_->setText (formatDb (valueDb_), juce::dontSendNotification);
    valueLabel_->setBounds (getX() - 10, getY() - 26, 60, 22);
    valueLabel_->toFront (false);
}

void VolumeKnobButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto v = valueDb_;
    // The fill runs from 0 at -24 dB through 0.5 at -12 to 1 at 0 dB. Above that it stays full and
    // only the colour moves towards red.
    const auto level = juce::jlimit (0.0f, 1.0f, v / 24.0f + 1.0f);

    auto base = v > 0.0f ? juce::Colour (0xff00aaaa).interpolatedWith (juce::Colour (0xffff4040), v / 6.0f)
                         : juce::Colour (0xff606060).interpolatedWith (juce::Colour (0xff00aaaa), level);
    if (isMouseOver() || isDragging_)
        base = base.brighter (0.3f);

    if (level > 0.01f)
    {
        g.setColour (base);
        g.fillRoundedRectangle (bounds.getX(), bounds.getBottom() - bounds.getHeight() * level, bounds.getWidth(),
                                bounds.getHeight() * level, 4.0f);
    }

    g.setColour (v <= 0.0f ? juce::Colour (0xff00ffff) : juce::Colour (0xffff6060));
    g.drawRoundedRectangle (bounds.reduced (1.0f), 4.0f, 1.5f);

    g.setColour (v <= 0.0f ? juce::Colours::white : juce::Colour (0xffffff00));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("V", getLocalBounds(), juce::Justification::centred, false);
}

} // namespace tx5
