#pragma once

#include "core/EventBus.h"
#include "core/ProcessLogger.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace tx5::test
{

/** While it lives, the process's logger: raises the flag at the first line for which the rule says so, so a
    test cancels an engine at a known point of its work. The rule runs on the engine's thread. */
class RaiseFlagOnLogLine final : public juce::Logger
{
public:
    RaiseFlagOnLogLine (std::atomic<bool>& flag, std::function<bool (const juce::String&)> rule)
        : flag_ (flag), rule_ (std::move (rule))
    {
        addLogListener (*this);
    }
    ~RaiseFlagOnLogLine() override { removeLogListener (*this); }

    void logMessage (const juce::String& line) override
    {
        if (rule_ (line))
            flag_ = true;
    }

private:
    std::atomic<bool>& flag_;
    std::function<bool (const juce::String&)> rule_;
};

/** Records the events of the given topics from any thread; waits on a condition without sleeping. */
class VariationEventLog
{
public:
    struct Event
    {
        juce::String topic;
        juce::var payload;
    };

    explicit VariationEventLog (EventBus& bus,
                                std::vector<juce::String> topics = { "tx5.variation.progress", "tx5.variation.ready",
                                                                     "tx5.variation.error" })
        : bus_ (bus)
    {
        for (const auto& topic : topics)
            ids_.push_back ({ topic, bus_.subscribe (topic.toStdString(), [this, topic] (const juce::var& payload)
                                                     {
                                                         // Notified under the lock: once a waiter sees the event,
                                                         // the handler no longer touches this log.
                                                         const std::lock_guard<std::mutex> lock (mutex_);
                                                         events_.push_back ({ topic, payload });
                                                         changed_.notify_all();
                                                     }) });
    }

    ~VariationEventLog()
    {
        for (const auto& [topic, id] : ids_)
            bus_.unsubscribe (topic.toStdString(), id);
    }

    bool waitFor (const std::function<bool (const std::vector<Event>&)>& condition, int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> lock (mutex_);
        return changed_.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return condition (events_); });
    }

    /** Waits until count events of the session ended the job (ready or error). */
    bool waitForEnds (int count, int timeoutMs = 20000)
    {
        return waitFor ([count] (const std::vector<Event>& events)
        {
            int ends = 0;
            for (const auto& e : events)
                ends += e.topic != "tx5.variation.progress" ? 1 : 0;
            return ends >= count;
        }, timeoutMs);
    }

    std::vector<Event> events() const
    {
        const std::lock_guard<std::mutex> lock (mutex_);
        return events_;
    }

    std::vector<Event> of (const juce::String& topic) const
    {
        std::vector<Event> found;
        for (const auto& e : events())
            if (e.topic == topic)
                found.push_back (e);
        return found;
    }

private:
    EventBus& bus_;
    std::vector<std::pair<juce::String, std::uint64_t>> ids_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

/** A mono buffer holding the given samples. */
inline juce::AudioBuffer<float> makeBuffer (const std::vector<float>& samples, int numChannels = 1)
{
    juce::AudioBuffer<float> buffer (numChannels, (int) samples.size());
    for (int c = 0; c < numChannels; ++c)
        for (size_t i = 0; i < samples.size(); ++i)
            buffer.setSample (c, (int) i, samples[i]);
    return buffer;
}

} // namespace tx5::test
