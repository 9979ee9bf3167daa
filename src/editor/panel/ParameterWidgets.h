#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5::tx4juce
{

/** Colours of the parameter panel. */
namespace panelColours
{
constexpr juce::uint32 white = 0xffffffff;
constexpr juce::uint32 cyan = 0xff00ffff;
constexpr juce::uint32 borderGrey = 0xff555555;
constexpr juce::uint32 panelGrey = 0xff3a3a3a;
constexpr juce::uint32 lightGrey = 0xffcccccc;
constexpr juce::uint32 darkText = 0xff2b2b2b;
} // namespace panelColours

/** Rotary slider, dragged either way, drawn as an arc with a pointer. Message thread. */
class ParameterKnob final : public juce::Slider
{
public:
    ParameterKnob();
    void paint (juce::Graphics& g) override;
};

/** Horizontal slider drawn as a rounded track with a dot. Message thread. */
class ParameterSlider final : public juce::Slider
{
public:
    ParameterSlider();
    void paint (juce::Graphics& g) override;
};

/** Text button whose click toggles it; cyan when on. Message thread. */
class ParameterButton final : public juce::TextButton
{
public:
    ParameterButton();
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

/** Combo box of the choices, item ids 1 to n, drawn by the look-and-feel. Message thread. */
class ParameterDropdown final : public juce::ComboBox
{
public:
    explicit ParameterDropdown (const juce::StringArray& choices);
};

} // namespace tx5::tx4juce
