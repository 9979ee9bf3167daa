#pragma once

#include <memory>
#include <vector>

namespace tx5
{

/** Keeps a reference to every object handed to the audio thread, so the audio thread never drops the last
    reference (and never frees memory). Objects that only the pool still holds are freed by
    releaseUnused(). Message thread only. */
class ReleasePool
{
public:
    void keep (std::shared_ptr<const void> object);

    /** Frees every object no one but the pool holds; objects freed that way may release others, so this
        repeats until nothing more goes. */
    void releaseUnused();

    void releaseAll() { held_.clear(); }

    std::size_t size() const noexcept { return held_.size(); }

private:
    std::vector<std::shared_ptr<const void>> held_;
};

} // namespace tx5
