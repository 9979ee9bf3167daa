/*
 * Prepares the tempo controls and does the small conversions around them: tap times to a tempo,
 * typed text to a tempo, and a label's index to its source name. The constructor sets colours,
 * ranges and starting values and creates the three tempo labels, which layout then indexes
 * directly. all() hands out the controls for adding, layout places them, and setShownInTempo
 * switches them with the step. Several controls are created and adjusted here but parked outside
 * the visible area.
 */
#include "pages/preview/TempoControls.h"

namespace tx5
{

// Taps at 0, 500 and 1000 ms give a mean interval of 500 ms and so 120 BPM. The times must not run
// backwards, because the front of the queue is taken to be the oldest.
float TapTempo::tap (double nowMs)
{
    // Runs before the new tap is added, so a pause of more than three seconds empties the queue
    // and the tap starts a new series. A tap exactly 3000 ms old is still kept.
    while (! tapTimes_.empty() && nowMs - tapTimes_.front() > 3000.0)
        tapTimes_.pop_front();
    tapTimes_.push_back (nowMs);
    if (tapTimes_.size() < 2)
        return 0.0f;
    // The intervals between neighbours add up to last minus first, so two times are enough for the
    // mean. The early return above keeps the divisor at 1 or more.
    const double meanInterval = (tapTimes_.back() - tapTimes_.front()) / (double) (tapTimes_.size() - 1);
    // Two taps with the same time divide by zero; the infinite result is clamped to maxBpm. Two
    // taps 3000 ms apart give 20 BPM and are raised to minBpm.
    return juce::jlimit ((float) TempoControls::minBpm, (float) TempoControls::maxBpm, (float) (60000.0 / meanInterval));
}

TempoControls::TempoControls()
{
    bpmLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    bpmLabel.setColour (juce::Label::textColourId, juce::Colour (0xff00FFFF));

    bpmEditor.setText ("120", juce::dontSendNotification);
    // Seven characters are enough for three digits, the point and three decimals, as in 120.125.
    // Only the characters are restricted, not the value; clampedBpm handles that.
    bpmEditor.setInputRestrictions (7, "0123456789.");
    bpmEditor.setJustification (juce::Justification::centred);
    bpmEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff21262D));
    bpmEditor.setColour (juce::TextEditor::textColourId, juce::Colour (0xffFFFFFF));
    bpmEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff00FFFF));

    roundBpmButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff30363D));
    roundBpmButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff00FFFF));
    roundBpmButton.setTooltip ("Round BPM to nearest integer");

    // The button keeps its own on/off state, which selects between the two pairs of colours set
    // below.
    manualOverrideButton.setClickingTogglesState (true);
    manualOverrideButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff30363D));
    manualOverrideButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffFFC857));
    manualOverrideButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff000000));
    manualOverrideButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffAABBCC));
    // The text has bytes outside ASCII, and juce::String must be told that they are UTF-8; its
    // plain const char* constructor expects ASCII.
    manualOverrideButton.setTooltip (juce::CharPointer_UTF8 (
        "Manual tempo override \xe2\x80\x94 lock in the BPM in the box and proceed even if auto-detection is stuck."));

    gridLabel.setFont (juce::Font (13.0f));
    gridLabel.setColour (juce::Label::textColourId, juce::Colour (0xffAABBCC));
    for (auto* button : { &halfTempoButton, &doubleTempoButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff21262D));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (0xff00FFFF));
    }
    halfTempoButton.setTooltip ("Halve the tempo (grid becomes wider)");
    doubleTempoButton.setTooltip ("Double the tempo (grid becomes tighter)");

    // Comes before setValue, which would otherwise clamp 120 to the slider's default range.
    tempoSlider.setRange (minBpm, maxBpm, 0.001);
    tempoSlider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff00FFFF));
    // The notification is delivered later from the message loop, so a listener attached right
    // after construction still hears of the starting value.
    tempoSlider.setValue (120.0, juce::sendNotificationAsync);
    tapButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff30363D));
    showGridToggle.setToggleState (true, juce::dontSendNotification);
    showGridToggle.setColour (juce::ToggleButton::textColourId, juce::Colour (0xff6E7681));
    lockGridToggle.setColour (juce::ToggleButton::textColourId, juce::Colour (0xffFFCC00));
    lockGridToggle.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xff00FF88));

    const juce::uint32 labelColours[] { 0xff88FF88, 0xffFFCC88, 0xff88CCFF };
    // The position in tempoLabels is the label's identity: the colours, layout and labelSourceName
    // all go by the same index from 0 to 2.
    for (int i = 0; i < 3; ++i)
    {
        auto label = std::make_unique<juce::Label> (juce::String(), "Tempo " + juce::String (i + 1) + ": --");
        label->setFont (juce::Font (11.0f));
        label->setColour (juce::Label::textColourId, juce::Colour (labelColours[i]));
        label->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        tempoLabels.push_back (std::move (label));
    }
}

std::vector<juce::Component*> TempoControls::all()
{
    std::vector<juce::Component*> controls { &bpmLabel, &bpmEditor, &roundBpmButton, &manualOverrideButton, &gridLabel,
                                             &halfTempoButton, &doubleTempoButton, &tempoSlider, &tapButton,
                                             &detectLoopsButton, &showGridToggle, &lockGridToggle };
    // The labels come last and stay owned by tempoLabels. The returned pointers are valid only
    // while this struct lives.
    for (auto& label : tempoLabels)
        controls.push_back (label.get());
    return controls;
}

double TempoControls::clampedBpm (const juce::String& text)
{
    // Empty text reads as 0 and becomes minBpm, so a caller can't tell an empty box from a typed
    // 30 by the result.
    return juce::jlimit (minBpm, maxBpm, text.getDoubleValue());
}

// The index counts from 0 while the names count from 1. An index out of range takes the nearest
// name: -1 gives the first, 7 the third.
juce::String TempoControls::labelSourceName (int index)
{
    const char* const names[] { "Tempo 1 (DWT)", "Tempo 2 (LTE)", "Tempo 3 (IOI)" };
    return names[juce::jlimit (0, 2, index)];
}

// r1, r2 and r3 are the tops of the three rows. Columns are measured from x, except for the first
// control of each row, which starts at left.
void TempoControls::layout (int x, int left, int r1, int r2, int r3)
{
    bpmLabel.setBounds (left, r1, 40, 26);
    bpmEditor.setBounds (x + 77, r1, 55, 26);
    roundBpmButton.setBounds (x + 134, r1, 26, 26);
    manualOverrideButton.setBounds (x + 162, r1, 26, 26);
    tempoLabels[0]->setBounds (left, r2, 130, 18);
    tempoLabels[1]->setBounds (x + 170, r2, 130, 18);
    tempoLabels[2]->setBounds (x + 305, r2, 130, 18);
    gridLabel.setBounds (left, r3, 35, 26);
    halfTempoButton.setBounds (x + 72, r3, 50, 26);
    doubleTempoButton.setBounds (x + 126, r3, 60, 26);
    tempoSlider.setBounds (-500, 0, 100, 26);
    tapButton.setBounds (-500, 0, 50, 26);
    detectLoopsButton.setBounds (-500, 0, 160, 32);
    lockGridToggle.setBounds (-500, 0, 100, 26);
    showGridToggle.setBounds (-500, 0, 100, 26);
}

void TempoControls::setShownInTempo (bool shown)
{
    for (auto* c : std::initializer_list<juce::Component*> { &bpmLabel, &bpmEditor, &roundBpmButton, &manualOverrideButton,
                                                              &gridLabel, &halfTempoButton, &doubleTempoButton, &lockGridToggle })
        c->setVisible (shown);
    for (auto& label : tempoLabels)
        label->setVisible (shown);
    // Hidden whatever shown says, so a control made visible elsewhere is hidden again by the next
    // call.
    for (auto* hidden : std::initializer_list<juce::Component*> { &tempoSlider, &tapButton, &detectLoopsButton, &showGridToggle })
        hidden->setVisible (false);
    // Only showing the step touches the enabled state: controls disabled elsewhere become usable
    // again, while hiding leaves them as they are.
    if (shown)
        for (auto* c : std::initializer_list<juce::Component*> { &tempoSlider, &bpmEditor, &tapButton, &detectLoopsButton })
            c->setEnabled (true);
}

} // namespace tx5
