#pragma once

#include "core/RandomSeed.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace tx5::test
{

/** Sorts streams of draws into one order, so sets of them compare equal. */
inline void sortStreams (std::vector<juce::StringArray>& streams)
{
    std::sort (streams.begin(), streams.end(),
               [] (const juce::StringArray& a, const juce::StringArray& b) { return a.joinIntoString ("|") < b.joinIntoString ("|"); });
}

/** Calls draw `draws` times on each of `threads` fresh threads that start together, while the seed point is
    fixed to `seed`; returns each thread's results, sorted, so two runs with one seed compare equal whatever
    order the threads took their seeds in. */
inline std::vector<juce::StringArray> drawOnThreads (std::uint32_t seed, int threads, int draws,
                                                     const std::function<juce::String()>& draw)
{
    std::vector<juce::StringArray> results ((size_t) threads);
    {
        const ScopedRandomSeed fixed (seed);
        std::atomic<int> waiting { threads };
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back ([&, t]
                               {
                                   // Every thread is running before any draws, so the draws overlap.
                                   --waiting;
                                   while (waiting.load() > 0)
                                       std::this_thread::yield();
                                   for (int i = 0; i < draws; ++i)
                                       results[(size_t) t].add (draw());
                               });
        for (auto& thread : pool)
            thread.join();
    }
    sortStreams (results);
    return results;
}

} // namespace tx5::test
