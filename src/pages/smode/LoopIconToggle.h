#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

/** A toggle whose label is a drawn loop arrow: no installed font has a glyph for the loop emoji. */
class LoopIconToggle final : public juce::ToggleButton
{
public:
    LoopIconToggle();

    /** Two arcs with arrow heads, in a unit square. */
    static juce::Path loopIcon();

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

} // namespace tx5
