#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace tx5
{

/** One row of the category editor: a built-in band (name fixed, never deleted) or a custom category (name,
    code letters, band and colour editable, deletable). Its values live in its editors. Message thread. */
class CategoryRowComponent final : public juce::Component, public juce::Button::Listener
{
public:
    CategoryRowComponent (const juce::String& name, float minHz, float maxHz, const juce::Colour& colour,
                          bool isBuiltIn, const juce::String& letter);
    ~CategoryRowComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    std::function<void (CategoryRowComponent*)> onDelete;
    std::function<void (CategoryRowComponent*)> onColourClicked;
    std::function<void()> onChanged;
    std::function<bool (const juce::String& letters, CategoryRowComponent* row)> isLetterAvailable;

    bool isBuiltIn() const { return isBuiltIn_; }
    juce::String getCategoryName() const { return nameEditor_.getText(); }
    /** Text that is not a number reads 0. */
    float getMinHz() const { return minEditor_.getText().getFloatValue(); }
    float getMaxHz() const { return maxEditor_.getText().getFloatValue(); }
    /** The code letters upper-cased, at most two, "?" when empty. */
    juce::String getLetter() const;
    juce::Colour getRowColour() const { return colour_; }

    void setRowColour (const juce::Colour& colour);
    /** Set by a drag: no change notification. */
    void setMinHz (float hz) { minEditor_.setText (juce::String (hz), false); }
    void setMaxHz (float hz) { maxEditor_.setText (juce::String (hz), false); }

    /** The stored category a custom row was loaded from, so OK keeps its identity. */
    std::optional<juce::Uuid> storedId;

    juce::TextEditor& getNameEditor() { return nameEditor_; }
    juce::TextEditor& getLetterEditor() { return letterEditor_; }
    juce::TextEditor& getMinEditor() { return minEditor_; }
    juce::TextEditor& getMaxEditor() { return maxEditor_; }
    juce::TextButton& getColourButton() { return colourButton_; }
    juce::TextButton& getDeleteButton() { return deleteButton_; }

    static constexpr int rowHeight = 40;

private:
    void letterTextChanged();
    void changed();

    bool isBuiltIn_;
    juce::Label nameLabel_ { {}, "Name:" };
    juce::TextEditor nameEditor_;
    juce::Label codeLabel_ { {}, "Code:" };
    juce::TextEditor letterEditor_;
    juce::Label minLabel_ { {}, "Min Hz:" };
    juce::TextEditor minEditor_;
    juce::Label maxLabel_ { {}, "Max Hz:" };
    juce::TextEditor maxEditor_;
    juce::TextButton colourButton_;
    juce::TextButton deleteButton_ { "X" };
    juce::Colour colour_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CategoryRowComponent)
};

} // namespace tx5
