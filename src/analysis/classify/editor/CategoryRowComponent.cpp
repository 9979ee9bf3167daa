/*
 * Builds and runs one row of the category editor. The texts in the editors are the row's values,
 * and only the colour is kept apart, in a member that the strip and the button both show. User
 * edits arrive through the onTextChange handlers and leave through onChanged, while clicks leave
 * through onColourClicked and onDelete, so the row depends on its owner only through these
 * callbacks. Texts written by code are set without notification and so do not come back as edits.
 */
#include "analysis/classify/editor/CategoryRowComponent.h"

namespace tx5
{

namespace
{
const juce::Colour readOnlyBackground (0xff2a2a2a);
const juce::Colour editableBackground (0xff3a3a3a);
const juce::Colour refusedBackground (0xff8b0000);

/** Upper-cases what is typed, then keeps at most two letters A to Z. */
class LetterInputFilter final : public juce::TextEditor::InputFilter
{
public:
    juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override
    {
        // The selection is about to be replaced, so it does not count as used: with "AB" in the
        // editor and "B" selected, 2 - (2 - 1) leaves room for one letter.
        const auto room = 2 - (editor.getTotalNumChars() - editor.getHighlightedRegion().getLength());
        // Other characters are dropped before the cut, so pasting "1ab" into an empty editor gives
        // "AB" and not just "A".
        return newInput.toUpperCase().retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZ").substring (0, std::max (0, room));
    }
};
} // namespace

CategoryRowComponent::CategoryRowComponent (const juce::String& name, float minHz, float maxHz,
                                            const juce::Colour& colour, bool isBuiltIn, const juce::String& letter)
    : isBuiltIn_ (isBuiltIn), colour_ (colour)
{
    for (auto* label : { &nameLabel_, &codeLabel_, &minLabel_, &maxLabel_ })
    {
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        label->setFont (juce::Font (13.0f));
        label->setMinimumHorizontalScale (0.7f); // one line even where the label is narrow
        addAndMakeVisible (*label);
    }
    for (auto* editor : { &nameEditor_, &letterEditor_, &minEditor_, &maxEditor_ })
    {
        editor->setColour (juce::TextEditor::textColourId, juce::Colours::white);
        editor->setColour (juce::TextEditor::backgroundColourId, editableBackground);
        addAndMakeVisible (*editor);
    }
    if (isBuiltIn_)
    {
        nameEditor_.setColour (juce::TextEditor::backgroundColourId, readOnlyBackground);
        letterEditor_.setColour (juce::TextEditor::backgroundColourId, readOnlyBackground);
    }

    nameEditor_.setText (name, false);
    nameEditor_.setReadOnly (isBuiltIn_);

    // Passing true hands the filter to the editor, which deletes it.
    letterEditor_.setInputFilter (new LetterInputFilter(), true);
    letterEditor_.setText (letter.substring (0, 2).toUpperCase(), false);
    letterEditor_.setJustification (juce::Justification::centred);

    // At most six characters, and no minus sign, so a negative frequency cannot be typed.
    for (auto* editor : { &minEditor_, &maxEditor_ })
        editor->setInputRestrictions (6, "0123456789.");
    minEditor_.setText (juce::String (minHz), false);
    maxEditor_.setText (juce::String (maxHz), false);

    colourButton_.setColour (juce::TextButton::buttonColourId, colour_);
    colourButton_.addListener (this);
    addAndMakeVisible (colourButton_);
    deleteButton_.setColour (juce::TextButton::buttonColourId, refusedBackground);
    deleteButton_.addListener (this);
    addAndMakeVisible (deleteButton_);

    // addAndMakeVisible has shown every child above, so hiding the parts a built-in row lacks has
    // to come after it.
    codeLabel_.setVisible (! isBuiltIn_);
    letterEditor_.setVisible (! isBuiltIn_);
    deleteButton_.setVisible (! isBuiltIn_);

    nameEditor_.onTextChange = [this] { changed(); };
    minEditor_.onTextChange = [this] { changed(); };
    maxEditor_.onTextChange = [this] { changed(); };
    letterEditor_.onTextChange = [this] { letterTextChanged(); };
}

CategoryRowComponent::~CategoryRowComponent()
{
    colourButton_.removeListener (this);
    deleteButton_.removeListener (this);
}

juce::String CategoryRowComponent::getLetter() const
{
    const auto letters = letterEditor_.getText().toUpperCase().substring (0, 2);
    return letters.isEmpty() ? juce::String ("?") : letters;
}

// Sends no onChanged, so the code that sets the colour must itself refresh anything else that
// shows it.
void CategoryRowComponent::setRowColour (const juce::Colour& colour)
{
    colour_ = colour;
    colourButton_.setColour (juce::TextButton::buttonColourId, colour);
    repaint();
}

void CategoryRowComponent::letterTextChanged()
{
    const auto text = letterEditor_.getText();
    const auto upper = text.toUpperCase();
    // Written back only when the case differs, and without notification, so this handler does not
    // call itself.
    if (upper != text)
        letterEditor_.setText (upper, false);

    // The answer only colours the field: refused letters stay in the text, and the change is
    // reported either way. The row passes itself so that its own letters can be left out of the
    // comparison.
    if (upper.isNotEmpty() && isLetterAvailable)
        letterEditor_.setColour (juce::TextEditor::backgroundColourId,
                                 isLetterAvailable (upper, this) ? editableBackground : refusedBackground);
    changed();
}

void CategoryRowComponent::changed()
{
    if (onChanged)
        onChanged();
}

void CategoryRowComponent::buttonClicked (juce::Button* button)
{
    if (button == &colourButton_ && onColourClicked)
        onColourClicked (this);
    else if (button == &deleteButton_ && onDelete)
        onDelete (this); // may delete this row: nothing follows
}

void CategoryRowComponent::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat().reduced (2.0f);
    g.setColour (juce::Colour (isBuiltIn_ ? 0xff1e1e1e : 0xff252525));
    g.fillRoundedRectangle (box, 4.0f);

    // The strip covers x = 2 to 6, clear of the controls, which start at x = 16.
    g.setColour (colour_);
    g.fillRect (box.withWidth (4.0f));
}

// Slices are cut from the left in reading order, so moving a line moves the controls after it. A
// custom row takes 453 px from the left and 25 from the right, which with the margins needs a
// width of 494. A built-in row skips the code slices, so its band fields sit 80 px further left.
void CategoryRowComponent::resized()
{
    auto area = getLocalBounds().reduced (8, 4);
    area.removeFromLeft (8); // the colour strip
    nameLabel_.setBounds (area.removeFromLeft (40));
    nameEditor_.setBounds (area.removeFromLeft (80).reduced (2));
    area.removeFromLeft (5);
    if (! isBuiltIn_)
    {
        codeLabel_.setBounds (area.removeFromLeft (40));
        letterEditor_.setBounds (area.removeFromLeft (35).reduced (2));
        area.removeFromLeft (5);
    }
    minLabel_.setBounds (area.removeFromLeft (45));
    minEditor_.setBounds (area.removeFromLeft (55).reduced (2));
    area.removeFromLeft (5);
    maxLabel_.setBounds (area.removeFromLeft (45));
    maxEditor_.setBounds (area.removeFromLeft (55).reduced (2));
    area.removeFromLeft (5);
    colourButton_.setBounds (area.removeFromLeft (30).reduced (2));
    if (! isBuiltIn_)
        deleteButton_.setBounds (area.removeFromRight (25).reduced (2));
}

} // namespace tx5
