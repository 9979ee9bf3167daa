/*
 * Limits how often a change is reported: changed() marks a notification as held, and notifyIfDue()
 * sends it or sets the timer for the rest of the shared window.
 */
#include "editor/viewer/FadeNotifyThrottle.h"

namespace tx5::tx4juce
{

FadeNotifyThrottle::FadeNotifyThrottle (Window& window, Clock clock)
    : window_ (window), clock_ (std::move (clock))
{
}

FadeNotifyThrottle::~FadeNotifyThrottle()
{
    stopTimer();
}

void FadeNotifyThrottle::changed()
{
    if (! window_.started)
    {
        // The first change opens the window at its own time, so it waits too.
        window_.lastMs = clock_();
        window_.started = true;
    }
    holding_ = true;
    notifyIfDue();
}

void FadeNotifyThrottle::deliverHeld()
{
    if (holding_)
        notifyIfDue();
    else
        stopTimer();
}

void FadeNotifyThrottle::notifyIfDue()
{
    // A clock set back counts as a passed window.
    const auto elapsed = clock_() - window_.lastMs;
    if (elapsed >= 0 && elapsed <= windowMs)
    {
        // With 20 ms passed it waits 31, since exactly 50 still counts as inside.
        startTimer ((int) (windowMs + 1 - elapsed));
        return;
    }
    stopTimer();
    holding_ = false;
    window_.lastMs = clock_();
    if (onNotify)
        onNotify();
}

} // namespace tx5::tx4juce
