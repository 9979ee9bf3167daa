#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

/** The sequencer accordion's look: a section header without a custom one is a dark rounded box outlined in
    faint cyan, lighter under the pointer. Its combo boxes keep a narrow arrow, so a 44 px box of the narrow
    side panel still shows its value. Message thread. */
class AccordionLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    void drawConcertinaPanelHeader (juce::Graphics& g, const juce::Rectangle<int>& area, bool isMouseOver,
                                    bool isMouseDown, juce::ConcertinaPanel& panel, juce::Component& content) override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

    static constexpr int comboArrowWidth = 16;
};

} // namespace tx5
