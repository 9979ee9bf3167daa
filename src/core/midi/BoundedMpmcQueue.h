#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tx5
{

/** A fixed-size lock-free queue for any number of producer and consumer threads (Vyukov's bounded queue).
    Storage is allocated once at construction; push and pop never allocate, never block, and push fails
    when the queue is full. */
template <typename T>
class BoundedMpmcQueue
{
public:
    /** The capacity is rounded up to a power of two. */
    explicit BoundedMpmcQueue (std::size_t capacity)
    {
        std::size_t size = 2;
        while (size < capacity)
            size <<= 1;
        mask_ = size - 1;
        cells_ = std::make_unique<Cell[]> (size);
        for (std::size_t i = 0; i < size; ++i)
            cells_[i].sequence.store (i, std::memory_order_relaxed);
    }

    /** Moves the value in and returns true, or leaves it untouched and returns false when the queue is full. */
    bool push (T& value)
    {
        auto pos = enqueuePos_.load (std::memory_order_relaxed);
        Cell* cell = nullptr;

        for (;;)
        {
            cell = &cells_[pos & mask_];
            const auto sequence = cell->sequence.load (std::memory_order_acquire);
            const auto difference = (std::intptr_t) sequence - (std::intptr_t) pos;

            if (difference == 0)
            {
                if (enqueuePos_.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                    break;
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                pos = enqueuePos_.load (std::memory_order_relaxed);
            }
        }

        cell->value = std::move (value);
        cell->sequence.store (pos + 1, std::memory_order_release);
        return true;
    }

    bool push (T&& value) { return push (value); }

    /** Moves the oldest value out; false when the queue is empty. */
    bool pop (T& out)
    {
        auto pos = dequeuePos_.load (std::memory_order_relaxed);
        Cell* cell = nullptr;

        for (;;)
        {
            cell = &cells_[pos & mask_];
            const auto sequence = cell->sequence.load (std::memory_order_acquire);
            const auto difference = (std::intptr_t) sequence - (std::intptr_t) (pos + 1);

            if (difference == 0)
            {
                if (dequeuePos_.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                    break;
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                pos = dequeuePos_.load (std::memory_order_relaxed);
            }
        }

        out = std::move (cell->value);
        cell->value = T {};
        cell->sequence.store (pos + mask_ + 1, std::memory_order_release);
        return true;
    }

    std::size_t capacity() const noexcept { return mask_ + 1; }

private:
    struct Cell
    {
        std::atomic<std::size_t> sequence { 0 };
        T value {};
    };

    std::unique_ptr<Cell[]> cells_;
    std::size_t mask_ = 0;
    alignas (64) std::atomic<std::size_t> enqueuePos_ { 0 };
    alignas (64) std::atomic<std::size_t> dequeuePos_ { 0 };
};

} // namespace tx5
