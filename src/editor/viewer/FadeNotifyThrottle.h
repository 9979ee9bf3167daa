#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace tx5::tx4juce
{

/** Lets a change notification through at most once per 50 ms of a shared window; one that is held back is
    delivered once the window has passed, so the last change always arrives. Message thread. */
class FadeNotifyThrottle final : private juce::Timer
{
public:
    static constexpr juce::int64 windowMs = 50;

    /** The time of the last notification, shared by every throttle of one kind of change; it starts at the
        first change any of them sees. */
    struct Window
    {
        juce::int64 lastMs = 0;
        bool started = false;
    };

    using Clock = std::function<juce::int64()>;

    explicit FadeNotifyThrottle (Window& window, Clock clock = [] { return juce::Time::currentTimeMillis(); });
    ~FadeNotifyThrottle() override;

    std::function<void()> onNotify;

    /** A change happened: notifies now when more than windowMs have passed since the last notification, else
        holds it. */
    void changed();
    /** Delivers a held notification when its window has passed (the timer calls this). */
    void deliverHeld();
    bool isHolding() const { return holding_; }

private:
    void timerCallback() override { deliverHeld(); }
    /** Notifies when the window has passed; else waits for it. */
    void notifyIfDue();

    Window& window_;
    Clock clock_;
    bool holding_ = false;

    JUCE_DECLARE_NON_COPYABLE (FadeNotifyThrottle)
};

} // namespace tx5::tx4juce
