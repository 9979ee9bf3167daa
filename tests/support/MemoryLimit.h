#pragma once

#include <cstddef>

namespace tx5::test
{

/** While it lives, the process's address space may grow by no more than extraBytes (its soft limit is lowered
    and then restored), so that allocating what a file claims fails in the test (std::bad_alloc or a crash)
    instead of quietly taking gigabytes. Under a sanitizer, whose shadow memory rules out such a limit, it does
    nothing. */
class ScopedMemoryLimit
{
public:
    explicit ScopedMemoryLimit (std::size_t extraBytes);
    ~ScopedMemoryLimit();

    /** Whether the limit is in force (false under a sanitizer, or when the process's size cannot be read). */
    bool isActive() const noexcept { return active_; }

private:
    bool active_ = false;
    unsigned long long previousSoftLimit_ = 0;
};

} // namespace tx5::test
