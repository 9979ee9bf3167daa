/*
 * Wraps the widget for one descriptor with a name and a live value text. createControl picks the
 * widget and notes it in one of three typed pointers, so at most one of slider_, button_ and
 * dropdown_ is set, and later methods branch on which one that is. A change of the widget runs
 * handleChange, which rewrites the text and then reports the parameter id and value through
 * onValueChanged.
 */
#include "editor/panel/ParameterControl.h"

#include "editor/panel/ParameterWidgets.h"

#include <cmath>

namespace tx5::tx4juce
{

ParameterControl::ParameterControl (const ParameterDescriptor& descriptor)
    : descriptor_ (descriptor)
{
    control_ = createControl();
    addAndMakeVisible (*control_);

    nameLabel_.setText (descriptor_.label, juce::dontSendNotification);
    nameLabel_.setFont (12.0f);
    nameLabel_.setColour (juce::Label::textColourId, juce::Colour (panelColours::white));
    nameLabel_.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (nameLabel_);

    valueLabel_.setFont (11.0f);
    valueLabel_.setColour (juce::Label::textColourId, juce::Colour (panelColours::lightGrey));
    valueLabel_.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (valueLabel_);

    // Comes last because it writes to both the widget and the value label; being silent, it
    // reports nothing for a new control.
    setValue (descriptor_.defaultValue, false);
}

std::unique_ptr<juce::Component> ParameterControl::createControl()
{
    switch (static_cast<int> (descriptor_.controlType))
    {
        case static_cast<int> (ParameterControlType::Slider):
        case static_cast<int> (ParameterControlType::Knob):
        {
            std::unique_ptr<juce::Slider> slider;
            if (descriptor_.controlType == ParameterControlType::Knob)
                slider = std::make_unique<ParameterKnob>();
            else
                slider = std::make_unique<ParameterSlider>();
            slider->setRange (descriptor_.minValue, descriptor_.maxValue, descriptor_.step);
            slider->onValueChange = [this] { handleChange(); };
            // control_ holds the widget only as a Component, so this non-owning pointer keeps the
            // slider's own interface reachable. It is valid as long as control_ keeps the widget.
            slider_ = slider.get();
            return slider;
        }
        case static_cast<int> (ParameterControlType::Button):
        case static_cast<int> (ParameterControlType::Toggle):
        {
            auto button = std::make_unique<ParameterButton>();
            button->onClick = [this] { handleChange(); };
            button_ = button.get();
            return button;
        }
        case static_cast<int> (ParameterControlType::Dropdown):
        {
            auto dropdown = std::make_unique<ParameterDropdown> (descriptor_.choices);
            dropdown->onChange = [this] { handleChange(); };
            dropdown_ = dropdown.get();
            return dropdown;
        }
        default:
            // A type without a case gets an empty component: the typed pointers stay null,
            // setValue changes no widget and getValue gives 0.
            return std::make_unique<juce::Component>();
    }
}

// Entry indexes count from 0 and combo box ids from 1, so for a dropdown 2.7 is cut to index 2 and
// selects id 3.
void ParameterControl::setValue (float value, bool notify)
{
    const auto notification = notify ? juce::sendNotificationSync : juce::dontSendNotification;
    if (slider_ != nullptr)
        slider_->setValue (value, notification);
    else if (button_ != nullptr)
        button_->setToggleState (value >= 0.5f, notification);
    else if (dropdown_ != nullptr)
        dropdown_->setSelectedId ((int) value + 1, notification);
    // A silent set does not reach handleChange, so the text has to be refreshed here as well.
    updateValueLabel();
}

float ParameterControl::getValue() const
{
    if (slider_ != nullptr)
        return (float) slider_->getValue();
    if (button_ != nullptr)
        return button_->getToggleState() ? 1.0f : 0.0f;
    if (dropdown_ != nullptr)
        return (float) (dropdown_->getSelectedId() - 1);
    return 0.0f;
}

void ParameterControl::handleChange()
{
    updateValueLabel();
    if (onValueChanged)
        onValueChanged (descriptor_.paramId, getValue());
}

void ParameterControl::updateValueLabel()
{
    const auto value = getValue();
    juce::String text;
    if (dropdown_ != nullptr)
    {
        // With nothing selected this is -1, and the range check below turns it into an empty text.
        const auto index = (int) value;
        text = index >= 0 && index < descriptor_.choices.size() ? descriptor_.choices[index] : juce::String();
    }
    else if (button_ != nullptr)
    {
        text = value >= 0.5f ? "ON" : "OFF";
    }
    else
    {
        // A value that snapped to a tiny negative number would read "-0.00".
        const auto shown = std::abs (value) < 0.005f ? 0.0f : value;
        text = juce::String (shown, 2) + " " + descriptor_.suffix;
    }
    valueLabel_.setText (text, juce::dontSendNotification);
}

void ParameterControl::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (panelColours::panelGrey).withAlpha (0.3f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

void ParameterControl::resized()
{
    auto area = getLocalBounds();
    // The name takes its height first, then the value, then the widget: 80 pixels leave 50, or 42
    // after the inset, while 20 leave 4 for the value and none for the widget.
    nameLabel_.setBounds (area.removeFromTop (juce::jmin (16, area.getHeight())));
    valueLabel_.setBounds (area.removeFromBottom (juce::jmin (14, area.getHeight())));
    control_->setBounds (area.reduced (4));
}

} // namespace tx5::tx4juce
