#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tx5
{

/** Publish/subscribe by dotted topic. Any thread may call any member; delivery is synchronous on the
    publisher's thread, with the lock released while handlers run. */
class EventBus
{
public:
    using Handler = std::function<void (const juce::var&)>;

    struct Subscriber
    {
        std::uint64_t id = 0;
        Handler handler;
    };

    std::uint64_t subscribe (const std::string& topic, Handler handler);
    void unsubscribe (const std::string& topic, std::uint64_t id);

    /** The number of handlers the topic has now. */
    std::size_t countSubscribers (const std::string& topic);

    /** Exceptions thrown by a handler stop this publish and reach the caller. */
    void publish (const std::string& topic, const juce::var& payload);

private:
    std::atomic<std::uint64_t> nextId_ { 1 };
    std::unordered_map<std::string, std::vector<Subscriber>> topics_;
    std::mutex mutex_;
};

} // namespace tx5
