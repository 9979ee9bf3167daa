/*
 * Collects log lines for tests through one hub that registers with the process logger once. Each
 * capture joins the hub when made and leaves it when destroyed. The hub passes a line only to the
 * capture added last, so an outer capture gets nothing while an inner one lives. The hub's lock is
 * taken before a capture's, and code holding a capture's lock must not call the hub.
 */
#pragma once

#include "core/ProcessLogger.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace tx5::test
{

class LogCapture;

/** A listener of the process logger from its first use on: never destroyed, it passes each line, under its
    lock, to the newest capture still alive. */
class LogCaptureHub final : public juce::Logger
{
public:
    static LogCaptureHub& instance()
    {
        // Placement into static storage means no destructor runs at exit, so lines logged during
        // static destruction still find a live listener.
        alignas (LogCaptureHub) static unsigned char storage[sizeof (LogCaptureHub)];
        static auto* hub = []
        {
            auto* made = new (storage) LogCaptureHub();
            addLogListener (*made);
            return made;
        }();
        return *hub;
    }

    void add (LogCapture& capture)
    {
        const std::lock_guard lock (mutex_);
        captures_.push_back (&capture);
    }

    void remove (LogCapture& capture)
    {
        const std::lock_guard lock (mutex_);
        // Removes by address rather than from the end, so captures may end in any order.
        captures_.erase (std::remove (captures_.begin(), captures_.end(), &capture), captures_.end());
    }

private:
    void logMessage (const juce::String& message) override;

    std::mutex mutex_;
    std::vector<LogCapture*> captures_;
};

/** Collects every log line while it lives. Any thread. */
class LogCapture final
{
public:
    LogCapture() { LogCaptureHub::instance().add (*this); }
    ~LogCapture() { LogCaptureHub::instance().remove (*this); }

    LogCapture (const LogCapture&) = delete;
    LogCapture& operator= (const LogCapture&) = delete;

    juce::StringArray lines() const
    {
        std::lock_guard lock (mutex_);
        return lines_;
    }

    bool contains (const juce::String& fragment) const
    {
        std::lock_guard lock (mutex_);
        for (const auto& line : lines_)
            if (line.contains (fragment))
                return true;
        return false;
    }

    int count (const juce::String& fragment) const
    {
        std::lock_guard lock (mutex_);
        int n = 0;
        // Counts lines, not occurrences: a line holding the fragment twice adds 1.
        for (const auto& line : lines_)
            n += line.contains (fragment) ? 1 : 0;
        return n;
    }

    void clear()
    {
        std::lock_guard lock (mutex_);
        lines_.clear();
    }

private:
    friend class LogCaptureHub;

    void record (const juce::String& message)
    {
        std::lock_guard lock (mutex_);
        lines_.add (message);
    }

    mutable std::mutex mutex_;
    juce::StringArray lines_;
};

inline void LogCaptureHub::logMessage (const juce::String& message)
{
    // Held while the line is recorded, so a capture ending on another thread waits in remove until
    // record has returned. With no capture alive the line is dropped.
    const std::lock_guard lock (mutex_);
    if (! captures_.empty())
        captures_.back()->record (message);
}

} // namespace tx5::test
