/*
 * Gathers trace lines, whichever thread writes them, into a list that a test can search, copy or
 * clear. One mutex guards every access, and lines() hands out a copy, so the caller reads it
 * without the lock.
 */
#pragma once

#include "editor/EditorTrace.h"

#include <mutex>
#include <string>
#include <vector>

namespace tx5::test
{

/** Collects the wave editor's trace lines (those written to standard output) while it lives. Any thread. */
class TraceCapture
{
public:
    TraceCapture()
        : sink_ ([this] (const std::string& line)
                 {
                     std::lock_guard lock (mutex_);
                     lines_.push_back (line);
                 })
    {
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard lock (mutex_);
        return lines_;
    }

    int count (const std::string& fragment) const
    {
        std::lock_guard lock (mutex_);
        int n = 0;
        for (const auto& line : lines_)
            n += line.find (fragment) != std::string::npos ? 1 : 0;
        return n;
    }

    void clear()
    {
        std::lock_guard lock (mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    // Declared last, so it is built after the mutex and list its callback uses, and destroyed
    // before them.
    tx4juce::ScopedTraceSink sink_;
};

} // namespace tx5::test
