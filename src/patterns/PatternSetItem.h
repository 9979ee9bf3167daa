#pragma once

#include "sequencer/PatternSet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tx5
{

/** One row of the pattern library's set list, 100 pixels high: the set's marker, title and step count, one
    step strip per instrument and per sub-category. It reads its set from its owner and tells it of clicks.
    Message thread. */
class PatternSetItem final : public juce::Component
{
public:
    class Owner
    {
    public:
        virtual ~Owner() = default;
        /** The set shown at the index, or null when there is none. */
        virtual const PatternSet* patternSetAt (int index) const = 0;
        virtual void patternRowPressed (int index, bool isPopupButton, juce::Point<int> screenPosition) = 0;
        virtual void patternRowDoubleClicked (int index) = 0;
        /** The shown set's position in the whole list, which its title counts (a search may hide sets above it). */
        virtual int listPositionOf (int index) const { return index; }
    };

    /** One text line of the row: its label, colours and the steps of its strip (null for "---"). */
    struct Line
    {
        juce::String label;
        juce::Colour colour;
        float labelAlpha = 0.8f;
        const std::vector<std::uint8_t>* steps = nullptr;
        int y = 0;
        bool isInstrument = true; // an instrument line shows "---" without steps
    };

    static constexpr int rowHeight = 100;

    PatternSetItem (int index, Owner& owner);

    int getIndex() const noexcept { return index_; }
    bool isSelected() const noexcept { return selected_; }
    void setSelected (bool selected);

    /** The user set's group name, else "Pattern " and the position counted from 1. */
    static juce::String titleFor (const PatternSet& set, int index);

    /** The four instrument lines, then one per sub-category, from y = 27 in steps of 16. */
    static std::vector<Line> linesFor (const PatternSet& set);

    /** The row's height: 100, or more when the set has lines below that. */
    static int heightFor (const PatternSet& set);

    static void drawSteps (juce::Graphics& g, const std::vector<std::uint8_t>& steps, juce::Rectangle<int> area,
                           juce::Colour colour);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;

private:
    const int index_;
    Owner& owner_;
    bool selected_ = false;
};

} // namespace tx5
