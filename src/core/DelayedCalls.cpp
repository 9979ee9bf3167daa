/*
 * Gives each delayed call a one-shot timer object held in the owner's list. When it fires, the
 * object has itself removed from the list and then runs the call. Destroying the list stops the
 * timers still waiting.
 */
#include "core/DelayedCalls.h"

#include <algorithm>

namespace tx5
{

class DelayedCalls::Pending final : private juce::Timer
{
public:
    Pending (DelayedCalls& owner, int delayMs, std::function<void()> call) : owner_ (owner), call_ (std::move (call))
    {
        // A delay of zero or less becomes 1 ms, so the call is never made from within callAfter().
        startTimer (juce::jmax (1, delayMs));
    }

    ~Pending() override { stopTimer(); }

private:
    void timerCallback() override
    {
        stopTimer();
        // Moved to the stack because finished() destroys this object and call_ with it. From there
        // on only the local may be used, so the call is free to schedule more or delete the owner.
        auto call = std::move (call_);
        owner_.finished (*this); // deletes this
        if (call)
            call();
    }

    DelayedCalls& owner_;
    std::function<void()> call_;
};

DelayedCalls::DelayedCalls() = default;
DelayedCalls::~DelayedCalls() = default;

void DelayedCalls::callAfter (int delayMs, std::function<void()> call)
{
    pending_.push_back (std::make_unique<Pending> (*this, delayMs, std::move (call)));
}

void DelayedCalls::finished (Pending& done)
{
    pending_.erase (std::remove_if (pending_.begin(), pending_.end(), [&done] (const auto& p) { return p.get() == &done; }),
                    pending_.end());
}

} // namespace tx5
