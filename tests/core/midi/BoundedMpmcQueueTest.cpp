/*
 * Moves values through a bounded queue, first on one thread to check the full and the empty edge,
 * then from four producer threads to one consumer.
 */
#include "core/midi/BoundedMpmcQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace tx5
{

TEST (BoundedMpmcQueue, RefusesWhenFullAndKeepsTheRefusedValue)
{
    BoundedMpmcQueue<std::shared_ptr<int>> queue (3); // rounded up to 4
    EXPECT_EQ (queue.capacity(), 4u);

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (queue.push (std::make_shared<int> (i)));

    auto refused = std::make_shared<int> (99);
    EXPECT_FALSE (queue.push (refused));
    // A refused push must leave the caller's pointer set, so that the same value can be offered
    // again.
    ASSERT_NE (refused, nullptr);

    std::shared_ptr<int> out;
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE (queue.pop (out));
        EXPECT_EQ (*out, i);
    }
    EXPECT_FALSE (queue.pop (out));
}

TEST (BoundedMpmcQueue, DeliversEveryValueOnceFromConcurrentProducers)
{
    constexpr int producers = 4;
    constexpr int perProducer = 20000;
    BoundedMpmcQueue<int> queue (256);
    std::vector<int> seen (producers * perProducer, 0);

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&queue, p]
        {
            // Producer 2's item 5 is 2 * 20000 + 5 = 40005, so no two pushes share a counter in
            // seen.
            for (int i = 0; i < perProducer; ++i)
                while (! queue.push (p * perProducer + i))
                    std::this_thread::yield();
        });

    int received = 0;
    while (received < producers * perProducer)
    {
        int value = 0;
        if (queue.pop (value))
        {
            ++seen[(size_t) value];
            ++received;
        }
    }

    // Draining comes before joining: 80000 values do not fit in the queue, so producers would spin
    // on a full one.
    for (auto& thread : threads)
        thread.join();

    for (const auto count : seen)
        ASSERT_EQ (count, 1);
}

} // namespace tx5
