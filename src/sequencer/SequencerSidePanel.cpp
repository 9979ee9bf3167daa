#include "sequencer/SequencerSidePanel.h"

namespace tx5
{

SequencerSidePanel::SequencerSidePanel (juce::Component& midiDragArea, juce::Component& waveDragArea)
    : midiDragArea_ (midiDragArea), waveDragArea_ (waveDragArea)
{
    addAndMakeVisible (midiDragArea_);
    addAndMakeVisible (waveDragArea_);

    for (auto* label : { &tempoLabel_, &barsLabel_, &gridLabel_, &swingLabel_, &bufferLabel_, &genreLabel_,
                         &variationLabel_ })
    {
        label->setColour (juce::Label::textColourId, juce::Colour (0xffe0e0e0));
        label->setFont (juce::Font (11.0f));
        addAndMakeVisible (*label);
    }
    bufferLabel_.setVisible (false);
    genreLabel_.setVisible (false);

    tempoBox_.setInputRestrictions (6, "0123456789.");
    tempoBox_.setText ("120", juce::dontSendNotification);
    addAndMakeVisible (tempoBox_);

    barsBox_.addItem ("1", 1);
    barsBox_.addItem ("2", 2);
    barsBox_.addItem ("4", 4);
    barsBox_.setSelectedId (1, juce::dontSendNotification);
    for (int steps : { 4, 8, 12, 16 })
        gridBox_.addItem (juce::String (steps), steps);
    gridBox_.setSelectedId (16, juce::dontSendNotification);
    for (auto* box : { &barsBox_, &gridBox_ })
    {
        box->setColour (juce::ComboBox::textColourId, juce::Colours::white);
        box->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff2a2a4a));
        box->setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff00ffff).withAlpha (0.3f));
        addAndMakeVisible (*box);
    }

    for (int size : { 128, 256, 512, 1024, 2048 })
        bufferBox_.addItem (juce::String (size) + " samples", size);
    bufferBox_.setSelectedId (512, juce::dontSendNotification);
    addChildComponent (bufferBox_);

    swingSlider_.setRange (0.0, 75.0, 1.0);
    variationSlider_.setRange (0.0, 1.0, 0.01);
    for (auto* slider : { &swingSlider_, &variationSlider_ })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider->setValue (0.0, juce::dontSendNotification);
        slider->setDoubleClickReturnValue (true, 0.0);
        addAndMakeVisible (*slider);
    }

    for (auto* button : { &patternsButton_, &generateButton_, &clearButton_, &learnButton_ })
        addAndMakeVisible (*button);
}

void SequencerSidePanel::resized()
{
    const int inner = juce::jmax (10, getWidth() - 16);
    midiDragArea_.setBounds (8, 8, inner, 40);
    waveDragArea_.setBounds (8, 56, inner, 40);

    int y = 104;
    const auto row = [&y, inner] (juce::Component& label, juce::Component& control)
    {
        label.setBounds (4, y + 3, 40, 16);
        control.setBounds (48, y, inner - 44, 22);
        y += 25;
    };
    row (tempoLabel_, tempoBox_);
    row (barsLabel_, barsBox_);
    row (gridLabel_, gridBox_);
    row (swingLabel_, swingSlider_);
    for (auto* button : { &patternsButton_, &generateButton_, &clearButton_, &learnButton_ })
    {
        button->setBounds (4, y, inner, 22);
        y += 26;
    }
    variationLabel_.setBounds (4, y, inner, 14);
    variationSlider_.setBounds (4, y + 16, inner, 20);
}

} // namespace tx5
