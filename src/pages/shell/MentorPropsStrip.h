#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tx5
{

/** One control a tutorial step names: a kind and its text ("BTN:Next", "DROPDOWN:A|B|C"). */
struct MentorStepProp
{
    enum Kind
    {
        button = 0,
        dropdown = 1,
        icon = 2,
        card = 3,
        plain = 4,
        stem = 5
    };

    int kind = plain;
    juce::String text;
    juce::StringArray options;

    /** Reads one prop text: the kind word before the first colon, the value after it. */
    static MentorStepProp parse (const juce::String& entry);
};

/** The strip of small drawings of a step's controls. Message thread. */
class MentorPropsStrip final : public juce::Component
{
public:
    static constexpr int stripHeight = 48;
    static constexpr int boxHeight = 28;
    static constexpr int cardMinWidth = 180;
    static constexpr int rowGap = 10;

    void setProps (const juce::StringArray& entries);

    const juce::Array<MentorStepProp>& getProps() const { return props_; }
    int getPreferredHeight() const { return preferredHeight_; }

    /** The height the props need in a strip of that width: the preferred height for one row, and a row more
        (box height and gap) for each prop that would run past the right edge. */
    int heightFor (int width) const;
    /** Each prop's box in a strip of that width and height, in prop order; the rows are centred vertically. */
    std::vector<juce::Rectangle<int>> boxPlaces (int width, int height) const;

    /** The box width of a prop in the strip's font, and how far the next prop starts after it. */
    static int boxWidth (const MentorStepProp& prop);
    static int advance (const MentorStepProp& prop);

    void paint (juce::Graphics& g) override;

private:
    static juce::Font font();
    static juce::Colour stemColour (const juce::String& code);

    /** The row of each prop: a prop starts a new row when it would run past the width, unless it is first. */
    std::vector<int> rowsOf (int width) const;

    juce::Array<MentorStepProp> props_;
    int preferredHeight_ = 0;
};

} // namespace tx5
