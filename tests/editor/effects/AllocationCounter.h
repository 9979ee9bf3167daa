#pragma once

namespace tx5::test
{

/** Counts heap allocations (malloc and everything built on it, operator new included) made by this thread
    while it lives. Not available under ASan or TSan, which own malloc. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    long count() const;

    static bool available();
};

} // namespace tx5::test
