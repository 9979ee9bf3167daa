#pragma once

#include <cstddef>
#include <functional>

namespace tx5::test
{

/** Runs the action in a forked child whose address space may grow by no more than extraBytes, so that an
    allocation of what a file claims fails there (as std::bad_alloc or a crash) rather than in the test. True
    when the action returned true. Under a sanitizer, whose shadow memory rules out such a limit, the child runs
    without one. */
bool runsWithinMemory (std::size_t extraBytes, const std::function<bool()>& action);

} // namespace tx5::test
