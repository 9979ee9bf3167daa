/*
 * Builds the effect toggles and sliders from two constant tables and copies values between them
 * and a PreSliceParams in either direction. Both tables are indexed by the header's enums, so one
 * index finds the spec row, the widget and, through the row's accessor, the parameter field. The
 * constructor creates every widget first, and the other methods dereference them without a check.
 * A slider gets a label only when its row has a text; from then on a null label is what layout and
 * setShown read as "not offered". Controls that are not offered still exist, hold values and take
 * part in readInto and show.
 */
#include "pages/preview/Step25Controls.h"

namespace tx5
{

namespace
{
using FloatField = float& (*) (PreSliceParams&);
using BoolField = bool& (*) (PreSliceParams&);

// One slider's row. The rows must stand in the order of Step25Controls::Slider: a swapped pair
// would still compile but tie a slider to the wrong parameter. A missing last row would leave null
// pointers, which the constructor dereferences at the label test.
struct SliderSpec
{
    const char* label; // empty: never shown
    double minimum, maximum, interval;
    const char* suffix;
    double setUpValue;
    // Returns a reference, so the same accessor serves writing in readInto and reading in show.
    // The table's lambdas capture nothing, which is what lets them convert to a plain function
    // pointer.
    FloatField field;
};

// By Step25Controls::Slider. The hidden compressor sliders are set up on their own values; the page's
// parameters replace them at once.
const SliderSpec sliderSpecs[Step25Controls::numSliders] {
    { "Thresh", -60.0, 0.0, 1.0, " dB", -40.0, [] (PreSliceParams& p) -> float& { return p.gate.threshold; } },
    { "Attack", 0.1, 50.0, 0.1, " ms", 10.0, [] (PreSliceParams& p) -> float& { return p.gate.attack; } },
    { "Rel", 10.0, 500.0, 1.0, " ms", 50.0, [] (PreSliceParams& p) -> float& { return p.gate.release; } },
    { "Hold", 0.0, 100.0, 1.0, " ms", 10.0, [] (PreSliceParams& p) -> float& { return p.gate.hold; } },
    { "", -60.0, 0.0, 1.0, " dB", -36.0, [] (PreSliceParams& p) -> float& { return p.expander.threshold; } },
    { "", 1.0, 10.0, 0.1, ":1", 2.0, [] (PreSliceParams& p) -> float& { return p.expander.ratio; } },
    { "", 0.1, 100.0, 0.1, " ms", 5.0, [] (PreSliceParams& p) -> float& { return p.expander.attack; } },
    { "", 10.0, 1000.0, 1.0, " ms", 50.0, [] (PreSliceParams& p) -> float& { return p.expander.release; } },
    { "Amount", 0.0, 100.0, 1.0, "%", 50.0, [] (PreSliceParams& p) -> float& { return p.compressor.amount; } },
    { "", -60.0, 0.0, 1.0, " dB", -18.0, [] (PreSliceParams& p) -> float& { return p.compressor.threshold; } },
    { "", 1.0, 20.0, 0.1, ":1", 6.0, [] (PreSliceParams& p) -> float& { return p.compressor.ratio; } },
    { "", 0.1, 100.0, 0.1, " ms", 2.0, [] (PreSliceParams& p) -> float& { return p.compressor.attack; } },
    { "", 10.0, 1000.0, 1.0, " ms", 60.0, [] (PreSliceParams& p) -> float& { return p.compressor.release; } },
    { "", -12.0, 24.0, 0.5, " dB", 6.0, [] (PreSliceParams& p) -> float& { return p.compressor.makeup; } },
    { "Ceil", -20.0, 0.0, 0.1, " dB", -0.1, [] (PreSliceParams& p) -> float& { return p.limiter.ceiling; } },
    { "Rel", 1.0, 1000.0, 1.0, " ms", 10.0, [] (PreSliceParams& p) -> float& { return p.limiter.release; } },
    { "", -1.0, 1.0, 0.01, "", 0.0, [] (PreSliceParams& p) -> float& { return p.transient.attack; } },
    { "", -1.0, 1.0, 0.01, "", 0.0, [] (PreSliceParams& p) -> float& { return p.transient.sustain; } },
};

// One toggle's row, in the order of Step25Controls::Toggle. Toggles have no separate label, so
// whether one is offered needs a flag of its own.
struct ToggleSpec
{
    const char* text;
    // Read by setShown only. layout picks the toggles to park by name, so a change here needs a
    // matching change there.
    bool offered;
    BoolField field;
};

const ToggleSpec toggleSpecs[Step25Controls::numToggles] {
    { "GATE", true, [] (PreSliceParams& p) -> bool& { return p.gate.enabled; } },
    { "EXPAND", false, [] (PreSliceParams& p) -> bool& { return p.expander.enabled; } },
    { "COMP", true, [] (PreSliceParams& p) -> bool& { return p.compressor.enabled; } },
    { "LIMIT", true, [] (PreSliceParams& p) -> bool& { return p.limiter.enabled; } },
    { "TRANS", false, [] (PreSliceParams& p) -> bool& { return p.transient.enabled; } },
};

// These two get a bar without a text box instead of the common look of setUpSlider.
bool isTransient (int slider) { return slider == Step25Controls::transientAttack || slider == Step25Controls::transientSustain; }
} // namespace

Step25Controls::Step25Controls()
{
    presetBox.setTextWhenNothingSelected ("Select Preset...");
    for (auto* button : { &saveButton, &resetButton })
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff30363d));

    for (int i = 0; i < numToggles; ++i)
    {
        toggles[(size_t) i] = std::make_unique<juce::ToggleButton> (toggleSpecs[i].text);
        toggles[(size_t) i]->setColour (juce::ToggleButton::textColourId, juce::Colours::white);
        toggles[(size_t) i]->setColour (juce::ToggleButton::tickColourId, juce::Colour (0xffffa500));
    }

    for (int i = 0; i < numSliders; ++i)
    {
        const auto& spec = sliderSpecs[i];
        auto slider = std::make_unique<juce::Slider>();
        if (isTransient (i))
        {
            slider->setSliderStyle (juce::Slider::LinearBarVertical);
            slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            // With no text box, the popup on drag and hover is the only place where the value can
            // be read.
            slider->setPopupDisplayEnabled (true, true, nullptr, 2000);
            slider->setRange (spec.minimum, spec.maximum, spec.interval);
            // The range has to be set first, because setValue clamps to the range in force.
            slider->setValue (spec.setUpValue, juce::dontSendNotification);
        }
        else
        {
            setUpSlider (*slider, spec.minimum, spec.maximum, spec.setUpValue, spec.suffix, spec.interval);
        }
        sliders[(size_t) i] = std::move (slider);

        // Tests the first character, so the text may be empty but not null. The slot in labels
        // stays null for an empty text.
        if (*spec.label != 0)
        {
            auto label = std::make_unique<juce::Label> (juce::String(), spec.label);
            label->setFont (juce::Font (10.0f));
            label->setColour (juce::Label::textColourId, juce::Colour (0xff889099));
            label->setJustificationType (juce::Justification::centredRight);
            labels[(size_t) i] = std::move (label);
        }
    }
}

void Step25Controls::setUpSlider (juce::Slider& slider, double minimum, double maximum, double value,
                                  const juce::String& suffix, double interval)
{
    slider.setSliderStyle (juce::Slider::LinearBar);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 40, 16);
    // A range of 10 to 500 without an interval gets steps of 490 * 0.01 = 4.9.
    slider.setRange (minimum, maximum, interval > 0.0 ? interval : (maximum - minimum) * 0.01);
    // Must follow setRange: a new juce::Slider runs from 0 to 10, and a value of -40 would be
    // clamped to 0 there.
    slider.setValue (value, juce::dontSendNotification);
    slider.setTextValueSuffix (suffix);
    slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff3d4f3d));
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff1a1f26));
}

// Lists the preset controls, then the toggles, then each slider directly followed by its label if
// it has one. The pointers are borrowed: the struct keeps ownership, so they are valid only as
// long as it lives.
std::vector<juce::Component*> Step25Controls::all()
{
    std::vector<juce::Component*> controls { &presetBox, &saveButton, &resetButton };
    for (auto& toggle : toggles)
        controls.push_back (toggle.get());
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        controls.push_back (sliders[i].get());
        if (labels[i] != nullptr)
            controls.push_back (labels[i].get());
    }
    return controls;
}

// Writes every field that has a table row, hidden sliders and toggles included, and leaves fields
// without a row as they were. Pass in the current parameters rather than fresh ones if those other
// fields matter.
void Step25Controls::readInto (PreSliceParams& params) const
{
    for (int i = 0; i < numToggles; ++i)
        toggleSpecs[i].field (params) = toggles[(size_t) i]->getToggleState();
    for (int i = 0; i < numSliders; ++i)
        sliderSpecs[i].field (params) = (float) sliders[(size_t) i]->getValue();
}

// The reverse of readInto over the same tables. The sliders clamp and snap what they are given, so
// reading back can differ: a gate threshold of -33.4 dB in steps of 1 becomes -33.
void Step25Controls::show (const PreSliceParams& params)
{
    // The accessors take a non-const reference, so they need a copy to work on; nothing is written
    // to it.
    auto copy = params;
    for (int i = 0; i < numToggles; ++i)
        toggles[(size_t) i]->setToggleState (toggleSpecs[i].field (copy), juce::dontSendNotification);
    for (int i = 0; i < numSliders; ++i)
        sliders[(size_t) i]->setValue (sliderSpecs[i].field (copy), juce::dontSendNotification);
}

void Step25Controls::layout (int x, int left, int inner, int top)
{
    // Parked controls keep a size but end left of x = 0, outside the parent's visible area.
    const auto parked = [] (juce::Component& c, int width, int height) { c.setBounds (-500, 0, width, height); };
    presetBox.setBounds (left, top + 19, 150, 22);
    saveButton.setBounds (x + 191, top + 19, 50, 22);
    resetButton.setBounds (x + 245, top + 19, 50, 22);

    // Three columns are laid out although the width is divided by four. An inner width of 430
    // gives column = 100, so x2 is x + 141 and x3 is x + 247.
    const int column = (inner - 30) / 4, row1 = top + 45;
    const int x2 = x + column + 41, x3 = x2 + column + 6;
    toggles[gateToggle]->setBounds (left, row1, column - 10, 20);
    toggles[compressorToggle]->setBounds (x2, row1, column - 10, 20);
    toggles[limiterToggle]->setBounds (x3, row1, column - 10, 20);
    parked (*toggles[expanderToggle], 100, 18);
    parked (*toggles[transientToggle], 100, 18);

    // Only for sliders with a label, since the label pointer is dereferenced unchecked.
    const auto place = [this, column] (int slider, int labelX, int sliderX, int y)
    {
        labels[(size_t) slider]->setBounds (labelX, y, 35, 18);
        sliders[(size_t) slider]->setBounds (sliderX, y, column - 47, 18);
    };
    // Relies on the four gate sliders being consecutive in the enum. Their rows start at top + 68,
    // 89, 110 and 131; limiterRelease below shares the second of these.
    for (int k = 0; k < 4; ++k)
        place (gateThreshold + k, left, x + 72, top + 68 + 21 * k);
    place (compressorAmount, x2, x2 + 37, top + 68);
    place (limiterCeiling, x3, x3 + 37, top + 68);
    place (limiterRelease, x3, x3 + 37, top + 89);
    // Covers the sliders that place must not touch. A slider given a label in the table also needs
    // a place call above, or it has no bounds.
    for (int i = 0; i < numSliders; ++i)
        if (labels[(size_t) i] == nullptr)
            parked (*sliders[(size_t) i], 100, 16);
}

void Step25Controls::setShown (bool shown)
{
    for (auto* c : std::initializer_list<juce::Component*> { &presetBox, &saveButton, &resetButton })
        c->setVisible (shown);
    // An unoffered toggle stays hidden even when shown is true, but its state is still read by
    // readInto.
    for (int i = 0; i < numToggles; ++i)
        toggles[(size_t) i]->setVisible (shown && toggleSpecs[i].offered);
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        sliders[i]->setVisible (shown && labels[i] != nullptr);
        if (labels[i] != nullptr)
            labels[i]->setVisible (shown);
    }
}

} // namespace tx5
