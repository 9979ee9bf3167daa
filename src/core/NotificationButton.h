#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

/** The round update button of the window corner: a still grey "i" while up to date, a green arrow that
    pulses at 30 Hz while an update waits. Stays visible in both modes; its owner sets the click action.
    Message thread. */
class NotificationButton final : public juce::Button, private juce::Timer
{
public:
    enum Mode
    {
        upToDate = 0,
        updateAvailable = 1
    };

    NotificationButton();

    void setMode (int mode);
    int getMode() const { return mode_; }
    float getPulsePhase() const { return pulsePhase_; }
    bool isPulsing() const { return isTimerRunning(); }

    void paintButton (juce::Graphics& g, bool highlighted, bool pressed) override;

    /** One pulse tick. */
    void timerCallback() override;

    static constexpr int pulseHz = 30;
    static constexpr float phaseStep = 0.05f;
    static constexpr float fullTurn = 6.2831855f;

private:
    int mode_ = upToDate;
    float pulsePhase_ = 0.0f;
};

} // namespace tx5
