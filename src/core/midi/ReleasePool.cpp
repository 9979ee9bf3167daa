#include "core/midi/ReleasePool.h"

#include <algorithm>

namespace tx5
{

void ReleasePool::keep (std::shared_ptr<const void> object)
{
    if (object == nullptr)
        return;

    const auto alreadyHeld = std::any_of (held_.begin(), held_.end(),
                                          [&] (const auto& held) { return held == object; });
    if (! alreadyHeld)
        held_.push_back (std::move (object));
}

void ReleasePool::releaseUnused()
{
    for (;;)
    {
        const auto before = held_.size();
        // A count of 1 cannot grow again: copies are only made from other holders, and there are none.
        held_.erase (std::remove_if (held_.begin(), held_.end(), [] (const auto& held) { return held.use_count() <= 1; }),
                     held_.end());
        if (held_.size() == before)
            return;
    }
}

} // namespace tx5
