#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own loop step: waits in poll for the next event. runDispatchLoopUntil instead wakes every
// millisecond when idle, which a benchmark of the message thread's time would count.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace tx5::bench
{

/** Runs the message loop until the condition holds or the timeout passes; returns the condition. */
template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

} // namespace tx5::bench
