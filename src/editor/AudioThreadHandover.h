#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

namespace tx5::tx4juce
{

/** Hands objects built on another thread to the audio thread without a lock: the publisher builds an object
    and publishes it, the audio thread adopts the newest one at its next acquire, and every object stays owned
    by the publisher side, which frees it once the audio thread has adopted a newer one.
    Publisher functions: one thread at a time (the owner serialises them). acquire: the audio thread only.
    The audio thread must have stopped before the handover is destroyed. */
template <typename T>
class AudioThreadHandover
{
public:
    AudioThreadHandover() = default;
    AudioThreadHandover (const AudioThreadHandover&) = delete;
    AudioThreadHandover& operator= (const AudioThreadHandover&) = delete;

    /** Publisher: makes `next` the object of the audio thread's next acquire. A published object the audio
        thread never took is freed at once. */
    void publish (std::unique_ptr<T> next)
    {
        auto item = std::make_unique<Item>();
        item->object = std::move (next);
        item->generation = nextGeneration_++;
        auto* raw = item.get();
        items_.push_back (std::move (item));

        if (auto* stale = pending_.exchange (raw, std::memory_order_acq_rel))
            for (auto it = items_.begin(); it != items_.end(); ++it)
                if (it->get() == stale)
                {
                    items_.erase (it);
                    break;
                }
        collectGarbage();
    }

    /** Publisher: frees the objects the audio thread has let go of. */
    void collectGarbage()
    {
        const auto released = released_.load (std::memory_order_acquire);
        while (items_.size() > 1 && items_.front()->generation < released)
            items_.pop_front();
    }

    /** Publisher: the most recently published object, null before the first publish. */
    T* latest() const { return items_.empty() ? nullptr : items_.back()->object.get(); }

    /** Audio thread: the newest published object (adopted now when a newer one is waiting), null before
        the first publish. Never allocates, frees or waits. */
    T* acquire() noexcept
    {
        if (auto* next = pending_.exchange (nullptr, std::memory_order_acq_rel))
        {
            current_ = next;
            released_.store (next->generation, std::memory_order_release);
        }
        return current_ != nullptr ? current_->object.get() : nullptr;
    }

private:
    struct Item
    {
        std::unique_ptr<T> object;
        std::uint64_t generation = 0;
    };

    std::deque<std::unique_ptr<Item>> items_; // publisher; oldest first
    std::uint64_t nextGeneration_ = 1;        // publisher
    std::atomic<Item*> pending_ { nullptr };
    std::atomic<std::uint64_t> released_ { 0 }; // items older than this are no longer used by the audio thread
    Item* current_ = nullptr;                   // audio thread
};

} // namespace tx5::tx4juce
