#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

/** The hint bubble under the mentor button: "If you need help, click here!", with an arrow pointing up.
    A click hides it and calls onDismiss. Message thread. */
class MentorNudge final : public juce::Component
{
public:
    MentorNudge();

    std::function<void()> onDismiss;

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    static constexpr int bubbleWidth = 210;
    static constexpr int bubbleHeight = 42;
};

/** The timer of the periodic hint; its tick calls onTick. */
class NudgeTimer final : public juce::Timer
{
public:
    std::function<void()> onTick;

    void timerCallback() override;
};

} // namespace tx5
