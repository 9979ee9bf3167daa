/*
 * Passes a payload to the handlers subscribed to a topic, synchronously and on the publisher's
 * thread. The mutex guards the topic table but is not held while handlers run. An id from
 * subscribe(), together with its topic, is what unsubscribe() needs to remove the handler.
 */
#include "core/EventBus.h"

#include <algorithm>

namespace tx5
{

std::uint64_t EventBus::subscribe (const std::string& topic, Handler handler)
{
    const std::lock_guard<std::mutex> lock (mutex_);
    const auto id = nextId_.fetch_add (1);
    topics_[topic].push_back ({ id, std::move (handler) });
    return id;
}

void EventBus::unsubscribe (const std::string& topic, std::uint64_t id)
{
    const std::lock_guard<std::mutex> lock (mutex_);
    const auto it = topics_.find (topic);
    if (it == topics_.end())
        return;

    auto& subscribers = it->second;
    // The topic's entry stays even when its list becomes empty; countSubscribers() then gives 0
    // and publish() returns early.
    subscribers.erase (std::remove_if (subscribers.begin(), subscribers.end(),
                                       [id] (const Subscriber& s) { return s.id == id; }),
                       subscribers.end());
}

std::size_t EventBus::countSubscribers (const std::string& topic)
{
    const std::lock_guard<std::mutex> lock (mutex_);
    const auto it = topics_.find (topic);
    return it == topics_.end() ? 0 : it->second.size();
}

void EventBus::publish (const std::string& topic, const juce::var& payload)
{
    // Handlers are copied so they can run unlocked: one that subscribes, unsubscribes or publishes
    // would otherwise lock the mutex its own thread holds. A handler removed after the copy is
    // still called this once, so what it captures must live that long.
    std::vector<Handler> handlers;
    {
        const std::lock_guard<std::mutex> lock (mutex_);
        const auto it = topics_.find (topic);
        if (it == topics_.end() || it->second.empty())
            return;

        handlers.reserve (it->second.size());
        for (const auto& subscriber : it->second)
            handlers.push_back (subscriber.handler);
    }

    for (const auto& handler : handlers)
        handler (payload);
}

} // namespace tx5
