#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

/** A text button that glows green by its pulse level (0 to 1), set by its owner. Message thread. */
class PulsingTextButton final : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    float pulse = 0.0f;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

} // namespace tx5
