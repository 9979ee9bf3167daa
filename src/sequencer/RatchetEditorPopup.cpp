/*
 * Edits the roll settings of one sequencer step in a call-out box. The popup works on its own copy
 * of the step: buttons and keys change it through small setters that keep hit count and roll style
 * consistent, then changed() recolours the buttons and tells the change listener. Apply hands the
 * copy out, while cancel hands out nothing, and both then dismiss the box. A timer moves a cursor
 * across the preview, which paint() draws from the same hit generator on each repaint.
 */
#include "sequencer/RatchetEditorPopup.h"

#include "audio/SequencerAudioSource.h"
#include "core/Fonts.h"

namespace tx5
{

namespace
{
const juce::Colour background { 0xff1a1a2e };
const juce::Colour headerStrip { 0xff2a2a3e };
const juce::Colour buttonColour { 0xff252535 };
// Also serves as state: isSelected() compares a button's colour with it, so it must differ from
// buttonColour.
const juce::Colour selectedColour { 0xff00ffff };
const juce::Colour textColour { 0xffe0e0e0 };
const juce::Colour accent { 0xff00ffff };

// The position in this list is also the button's index in hitButtons_.
constexpr int hitCounts[] = { 1, 2, 3, 4, 6, 8, 12 };
// Indexed by rollStyle, with 0 for no roll; rollSummary() reads it too and guards against styles
// above 5.
const char* const styleLetters[] = { "-", "R", "T", "F", "D", "B" };
const char* const shapeNames[] = { "FLAT", "DECAY", "RISE", "ACCENT" };
} // namespace

RatchetEditorPopup::RatchetEditorPopup (const StepData& data, StepCallback onApply, std::function<void()> onCancel,
                                        StepCallback onChange)
    : editedStep_ (data), onApply_ (std::move (onApply)), onCancel_ (std::move (onCancel)), onChange_ (std::move (onChange))
{
    const auto addOption = [this] (std::vector<std::unique_ptr<juce::TextButton>>& list, const juce::String& text,
                                   std::function<void()> action)
    {
        auto button = std::make_unique<juce::TextButton> (text);
        button->onClick = std::move (action);
        // A focused button would take Return as its own click before keyPressed() here could apply
        // the edit.
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (*button);
        // The parent keeps only a pointer to the button; the list owns it, and the move leaves its
        // address unchanged.
        list.push_back (std::move (button));
    };

    // The values are captured by copy because the click handlers outlive the loop.
    for (int count : hitCounts)
        addOption (hitButtons_, juce::String (count), [this, count] { setHitCount (count); });
    for (int s = 0; s < 6; ++s)
        addOption (styleButtons_, styleLetters[s], [this, s] { setRollStyle ((std::uint8_t) s); });
    for (int v = 0; v < 4; ++v)
        addOption (shapeButtons_, shapeNames[v], [this, v] { setVelocityShape ((std::uint8_t) v); });

    for (auto* label : { &hitsLabel_, &styleLabel_, &velocityLabel_, &intensityLabel_, &previewLabel_ })
    {
        label->setColour (juce::Label::textColourId, textColour);
        label->setFont (fonts::bold (12.0f));
        // Text from the left edge, in line with the buttons below; "INTENSITY" then fits its 70 px.
        label->setBorderSize ({ 1, 0, 1, 2 });
        addAndMakeVisible (*label);
    }

    intensitySlider_.setSliderStyle (juce::Slider::LinearHorizontal);
    intensitySlider_.setTextBoxStyle (juce::Slider::TextBoxRight, false, 45, 20);
    intensitySlider_.setRange (0.5, 1.5, 0.05);
    // The slider limits what it shows to its range, but editedStep_ keeps its stored intensity
    // until the slider is moved.
    intensitySlider_.setValue (editedStep_.rollIntensity, juce::dontSendNotification);
    intensitySlider_.setColour (juce::Slider::thumbColourId, accent);
    intensitySlider_.setColour (juce::Slider::trackColourId, buttonColour);
    intensitySlider_.onValueChange = [this]
    {
        editedStep_.rollIntensity = (float) intensitySlider_.getValue();
        repaint();
    };
    addAndMakeVisible (intensitySlider_);

    applyButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff00aa00));
    applyButton_.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    applyButton_.onClick = [this] { apply(); };
    cancelButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff555555));
    cancelButton_.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    cancelButton_.onClick = [this] { cancel(); };
    addAndMakeVisible (applyButton_);
    addAndMakeVisible (cancelButton_);

    setWantsKeyboardFocus (true);
    // Needs the three button lists filled above; setSize() below in turn runs resized(), which
    // places them.
    updateButtonStates();
    // Taller than the 320 the preview once shared with the intensity row: the diagram now has its own place.
    setSize (popupWidth, popupHeight);
    startTimer (50);
}

RatchetEditorPopup::~RatchetEditorPopup()
{
    // The timer callback repaints this component, so it is stopped before the members go.
    stopTimer();
}

RatchetEditorPopup* RatchetEditorPopup::showPopup (const StepData& data, juce::Point<int> screenPosition,
                                                   StepCallback onApply, std::function<void()> onCancel,
                                                   StepCallback onChange)
{
    auto popup = std::make_unique<RatchetEditorPopup> (data, std::move (onApply), std::move (onCancel),
                                                       std::move (onChange));
    // Taken before the move, after which the call-out box owns the popup. The returned pointer is
    // not owning and dangles once the box has deleted its content.
    auto* raw = popup.get();
    // With no parent component the box sits on the desktop, so the 1 by 1 target area is in screen
    // coordinates.
    juce::CallOutBox::launchAsynchronously (std::move (popup), { screenPosition.x, screenPosition.y, 1, 1 }, nullptr);
    raw->grabKeyboardFocus();
    return raw;
}

juce::String RatchetEditorPopup::rollSummary (const StepData& data)
{
    // Style 2 with 4 hits reads "4T"; a style of 0 or a count below 2 reads "Single Hit".
    if (data.rollStyle != 0 && data.rollCount > 1)
        return juce::String (data.rollCount) + (data.rollStyle <= 5 ? styleLetters[data.rollStyle] : " ");
    return "Single Hit";
}

// Common end of the button and key edits. The colours are brought up to date before the listener
// runs, so isSelected() already answers for the new step.
void RatchetEditorPopup::changed()
{
    updateButtonStates();
    if (onChange_)
        onChange_ (editedStep_);
}

// Keeps one hit and style 0 together: 4 on a plain step also sets style 1 and reads "4R", while 1
// clears the style. An existing roll style survives a change between larger counts.
void RatchetEditorPopup::setHitCount (int count)
{
    editedStep_.rollCount = (std::uint8_t) count;
    if (count == 1)
        editedStep_.rollStyle = 0;
    else if (count >= 2 && editedStep_.rollStyle == 0)
        editedStep_.rollStyle = 1;
    changed();
}

// The counterpart of setHitCount(): a style chosen on a single hit raises the count to 2, a count
// of 6 stays 6, and style 0 brings it back to 1.
void RatchetEditorPopup::setRollStyle (std::uint8_t style)
{
    editedStep_.rollStyle = style;
    if (style == 0)
        editedStep_.rollCount = 1;
    else if (editedStep_.rollCount < 2)
        editedStep_.rollCount = 2;
    changed();
}

void RatchetEditorPopup::setVelocityShape (std::uint8_t shape)
{
    editedStep_.velocityShape = shape;
    changed();
}

bool RatchetEditorPopup::isSelected (const juce::TextButton& button)
{
    return button.findColour (juce::TextButton::buttonColourId) == selectedColour;
}

void RatchetEditorPopup::updateButtonStates()
{
    const auto paintOption = [] (juce::TextButton& button, bool selected)
    {
        button.setColour (juce::TextButton::buttonColourId, selected ? selectedColour : buttonColour);
        button.setColour (juce::TextButton::textColourOffId, selected ? juce::Colours::black : textColour);
    };

    // Matched by value, not index, so a step with a count outside the list, such as 5, highlights
    // no hit button.
    for (size_t i = 0; i < hitButtons_.size(); ++i)
        paintOption (*hitButtons_[i], hitCounts[i] == editedStep_.rollCount);
    for (size_t i = 0; i < styleButtons_.size(); ++i)
        paintOption (*styleButtons_[i], (int) i == editedStep_.rollStyle);
    for (size_t i = 0; i < shapeButtons_.size(); ++i)
        paintOption (*shapeButtons_[i], (int) i == editedStep_.velocityShape);
    repaint();
}

void RatchetEditorPopup::dismissBox()
{
    // Finds nothing when the popup was built without a box, and then does nothing.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void RatchetEditorPopup::apply()
{
    // The callback runs before the dismissal, which ends with the box deleting this popup.
    if (onApply_)
        onApply_ (editedStep_);
    dismissBox();
}

void RatchetEditorPopup::cancel()
{
    // The edited step is not passed, so a caller that acted on onChange_ has to restore the
    // earlier step itself.
    if (onCancel_)
        onCancel_();
    dismissBox();
}

bool RatchetEditorPopup::keyPressed (const juce::KeyPress& key)
{
    const auto character = juce::CharacterFunctions::toUpperCase (key.getTextCharacter());
    const bool shift = key.getModifiers().isShiftDown();

    // Comparing with a bare key code matches only when no modifier is held.
    if (key == juce::KeyPress::returnKey)
    {
        apply();
        return true;
    }
    if (key == juce::KeyPress::escapeKey)
    {
        cancel();
        return true;
    }

    switch (character)
    {
        case '1':
            editedStep_.rollStyle = 0;
            editedStep_.rollCount = 1;
            changed();
            return true;
        case '2':
        case '3':
            editedStep_.rollCount = (std::uint8_t) (character - '0');
            if (editedStep_.rollStyle == 0)
                editedStep_.rollStyle = 1;
            changed();
            return true;
        // The digits 5, 7 and 9 have no case and end as unhandled; 12 hits can be chosen only by
        // its button.
        case '4':
        case '6':
        case '8':
            setHitCount (character - '0');
            return true;
        default:
            break;
    }

    struct StyleKey
    {
        juce::juce_wchar letter;
        std::uint8_t style;
        int shiftCount;
    };
    // Each entry holds the letter, its style and the hit count that Shift adds.
    static constexpr StyleKey styleKeys[] = { { 'R', 1, 4 }, { 'T', 2, 3 }, { 'F', 3, 2 }, { 'D', 4, 2 }, { 'B', 5, 4 } };
    // With Shift the character is upper case already; the key code keeps the letter otherwise.
    const auto letter = character != 0 ? character : juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    for (const auto& styleKey : styleKeys)
    {
        if (letter == styleKey.letter)
        {
            // The count goes first because setHitCount() may set style 1, which the style call
            // then replaces. Shift+T on a plain step passes through "3R" to "3T", and the listener
            // hears both; T alone gives "2T".
            if (shift)
                setHitCount (styleKey.shiftCount);
            setRollStyle (styleKey.style);
            return true;
        }
    }
    // Returning false lets the key travel on to the parent component.
    return false;
}

void RatchetEditorPopup::timerCallback()
{
    // At one tick per 50 ms, steps of 0.05 take the cursor across the preview in about a second.
    previewPosition_ += 0.05f;
    if (previewPosition_ >= 1.0f)
        previewPosition_ = 0.0f;
    previewCursorVisible_ = true;
    repaint();
}

void RatchetEditorPopup::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    hitsLabel_.setBounds (8, 35, 50, 18);
    // A pitch of 36 is a 32 px button and a 4 px gap, so the seventh button runs from 224 to 256.
    for (size_t i = 0; i < hitButtons_.size(); ++i)
        hitButtons_[i]->setBounds (8 + 36 * (int) i, 53, 32, 32);
    styleLabel_.setBounds (8, 93, 50, 18);
    for (size_t i = 0; i < styleButtons_.size(); ++i)
        styleButtons_[i]->setBounds (8 + 42 * (int) i, 111, 38, 32);
    velocityLabel_.setBounds (8, 151, 80, 18);
    for (size_t i = 0; i < shapeButtons_.size(); ++i)
        shapeButtons_[i]->setBounds (8 + 64 * (int) i, 169, 60, 32);
    intensityLabel_.setBounds (8, 209, 70, 18);
    // Starts where the 70 px label ends and leaves 8 px free at the right edge.
    intensitySlider_.setBounds (78, 209, w - 86, 24);
    previewLabel_.setBounds (8, 237, 80, 18);
    // Two equal buttons with 8 px at the sides and between them: a width of 300 gives 8 to 146 and
    // 154 to 292.
    cancelButton_.setBounds (8, h - 35, (w - 24) / 2, 28);
    applyButton_.setBounds ((w - 24) / 2 + 16, h - 35, (w - 24) / 2, 28);
}

// The pointers are not owning and hold only while the popup lives.
std::vector<const juce::Component*> RatchetEditorPopup::controls() const
{
    std::vector<const juce::Component*> all { &hitsLabel_, &styleLabel_, &velocityLabel_, &intensityLabel_, &previewLabel_,
                                              &intensitySlider_, &applyButton_, &cancelButton_ };
    for (const auto* row : { &hitButtons_, &styleButtons_, &shapeButtons_ })
        for (const auto& button : *row)
            all.push_back (button.get());
    return all;
}

// Reads the label's bounds, so it is right only after resized(): 237 + 18 + 2 puts the top at 257
// and the bottom at 307.
juce::Rectangle<int> RatchetEditorPopup::previewBox() const
{
    // Under the "PREVIEW" label, clear of the intensity row above and the buttons below.
    return { 8, previewLabel_.getBottom() + 2, juce::jmax (0, getWidth() - 16), 50 };
}

void RatchetEditorPopup::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.fillAll (background);

    const juce::Rectangle<int> strip (0, 0, w, juce::jmin (h, 30));
    g.setColour (headerStrip);
    g.fillRect (strip);
    g.setColour (accent);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText ("RATCHET EDITOR", strip, juce::Justification::centred, false);
    g.setColour (textColour.withAlpha (0.7f));
    g.setFont (juce::Font (11.0f));
    g.drawText (rollSummary (editedStep_), strip.withTrimmedLeft (8), juce::Justification::centredLeft, false);

    const auto box = previewBox().toFloat();
    g.setColour (buttonColour);
    g.fillRoundedRectangle (box, 4.0f);

    const auto hits = generateRollHits (editedStep_.rollStyle, editedStep_.rollCount, editedStep_.velocity,
                                        editedStep_.velocityShape, editedStep_.rollIntensity);
    // With no hits the box stays blank: the axis, cursor and hit count are skipped as well.
    if (hits.empty())
        return;

    const float cy = box.getY() + box.getHeight() / 2.0f;
    // The 10 px inset keeps a dot of velocity 1, whose radius is 10, inside the box at either end.
    const float x0 = box.getX() + 10.0f;
    const float span = box.getWidth() - 20.0f;

    g.setColour (textColour.withAlpha (0.3f));
    g.drawLine (x0, cy, x0 + span, cy, 1.0f);
    for (float tick : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        g.drawLine (x0 + tick * span, cy - 5.0f, x0 + tick * span, cy + 5.0f, 1.0f);

    for (const auto& [offset, velocity] : hits)
    {
        // Size and opacity both follow velocity: 0.5 gives a radius of 7 and an alpha of 0.75, and
        // a very quiet hit still shows at about 4 px and half opacity.
        const float radius = 6.0f * velocity + 4.0f;
        const float cx = x0 + offset * span;
        g.setColour (accent.withAlpha ((1.0f + velocity) / 2.0f));
        g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
        g.setColour (accent);
        g.drawEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius, 1.0f);
    }

    // Drawn after the dots so that the cursor passes over them.
    if (previewCursorVisible_)
    {
        g.setColour (juce::Colours::white);
        const float x = x0 + previewPosition_ * span;
        g.drawLine (x, box.getY() + 5.0f, x, box.getBottom() - 5.0f, 2.0f);
    }

    g.setColour (textColour);
    g.setFont (juce::Font (10.0f));
    g.drawText (juce::String ((int) hits.size()) + " hits",
                juce::Rectangle<float> (box.getX(), box.getBottom() - 15.0f, box.getWidth(), 15.0f),
                juce::Justification::centred, false);
}

} // namespace tx5
