/*
 * Sets up, places and shows the widgets that choose how slices are made. The two toggles form one
 * radio group, so turning one on turns the other off. JUCE applies that only among children of the
 * same parent, so the page must add both toggles to one component.
 */
#include "pages/preview/SliceControls.h"

#include "pages/preview/SliceGrid.h"

namespace tx5
{

SliceControls::SliceControls()
{
    for (auto* toggle : { &autoToggle, &manualToggle })
    {
        toggle->setRadioGroupId (sliceModeRadioGroup);
        toggle->setColour (juce::ToggleButton::textColourId, juce::Colours::white);
        toggle->setColour (juce::ToggleButton::tickColourId, juce::Colour (0xff00FF88));
    }
    autoToggle.setToggleState (true, juce::dontSendNotification);

    int id = 1;
    // Item ids start at 1 because a ComboBox uses id 0 for no selection. The grid's granularity
    // index is therefore the id minus 1.
    for (const char* name : sliceGrid::granularityNames)
        granularityBox.addItem (name, id++);

    measureLabel.setFont (juce::Font (11.0f, juce::Font::bold));
    measureLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6E7681));
    for (int beats : { 1, 2, 4, 8 })
        measureBox.addItem (juce::String (beats) + "/4", beats);
}

// The pointers refer to members, so they are valid only while this object lives.
std::vector<juce::Component*> SliceControls::all()
{
    return { &autoToggle, &manualToggle, &granularityBox, &measureLabel, &measureBox };
}

void SliceControls::layout (int x, int left, int right, int top)
{
    autoToggle.setBounds (left, top + 45, 350, 28);
    manualToggle.setBounds (left, top + 83, 280, 28);
    granularityBox.setBounds (x + 325, top + 83, 120, 26);
    measureLabel.setBounds (right - 150, top + 45, 55, 26);
    measureBox.setBounds (right - 90, top + 45, 70, 26);
}

void SliceControls::setShown (bool sliceStep, bool tempoStep, bool manual)
{
    autoToggle.setVisible (sliceStep);
    manualToggle.setVisible (sliceStep);
    // Needs both conditions: in AUTO the box stays hidden even in the slice step.
    granularityBox.setVisible (sliceStep && manual);
    measureLabel.setVisible (tempoStep);
    measureBox.setVisible (tempoStep);
}

void SliceControls::showMode (bool autoMode)
{
    (autoMode ? autoToggle : manualToggle).setToggleState (true, juce::dontSendNotification);
}

} // namespace tx5
