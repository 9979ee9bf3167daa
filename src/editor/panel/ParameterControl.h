#pragma once

#include "editor/ParameterDescriptor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tx5::tx4juce
{

/** One parameter: its name above, its widget, its value text below. Message thread. */
class ParameterControl final : public juce::Component
{
public:
    explicit ParameterControl (const ParameterDescriptor& descriptor);

    /** Called after every change of the widget's value (by the user, or by setValue with notify). */
    std::function<void (const juce::String& parameterId, float value)> onValueChanged;

    /** Sliders snap to their range and step, a toggle is on from 0.5, a dropdown selects the entry at the
        integer part. With notify a changed value runs onValueChanged before this returns. */
    void setValue (float value, bool notify);
    /** The slider's value, 1 or 0 for a toggle, the entry index for a dropdown (-1 for none), else 0. */
    float getValue() const;

    const ParameterDescriptor& getDescriptor() const { return descriptor_; }
    juce::Component& getControl() { return *control_; }
    const juce::Label& getNameLabel() const { return nameLabel_; }
    const juce::Label& getValueLabel() const { return valueLabel_; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::Component> createControl();
    void handleChange();
    void updateValueLabel();

    ParameterDescriptor descriptor_;
    std::unique_ptr<juce::Component> control_;
    juce::Slider* slider_ = nullptr; // the control, when it is a knob or a slider
    juce::Button* button_ = nullptr;
    juce::ComboBox* dropdown_ = nullptr;
    juce::Label nameLabel_;
    juce::Label valueLabel_;

    JUCE_DECLARE_NON_COPYABLE (ParameterControl)
};

} // namespace tx5::tx4juce
