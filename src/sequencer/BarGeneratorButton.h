#pragma once

#include "sequencer/BarPatternGenerator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

/** The small button above or below one beat (four steps) of the sequencer grid: a press offers "Variation",
    "Fill" and "Break" for that beat. Message thread. */
class BarGeneratorButton final : public juce::Component
{
public:
    using Generate = std::function<void (int beatIndex, BarPatternGenerator::Mode mode)>;

    BarGeneratorButton (int beatIndex, Generate onGenerate);

    int getBeatIndex() const noexcept { return beatIndex_; }
    bool isHighlighted() const noexcept { return highlighted_; }
    bool isHovered() const noexcept { return hovered_; }

    /** Repaints only when the flag changes. */
    void setHighlighted (bool highlighted);

    static juce::PopupMenu buildMenu();
    /** 0 or less does nothing; 2 Fill, 3 Break, anything else Variation. */
    void handleMenuResult (int result);
    /** Shows the menu below the button; the result reaches the button only while it exists. */
    void showContextMenu();

    Generate onGenerate;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

private:
    int beatIndex_;
    bool hovered_ = false;
    bool highlighted_ = false;
};

} // namespace tx5
