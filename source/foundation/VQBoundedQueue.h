#pragma once
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

// A bounded lock-free queue that any number of threads may push to and pop from: each cell carries a
// sequence number that says whose turn it is, so push and pop are one compare-and-swap each and never
// allocate or wait. Items come out in the order their pushes claimed cells. Used where the audio
// thread hands work to a pool of threads.
template <typename T> class VQBoundedQueue
{
    static_assert (std::is_trivially_copyable_v<T>, "items are copied without allocation");

public:
    // capacity is rounded up to a power of two.
    explicit VQBoundedQueue (int capacity)
        : mask ((size_t) juce::nextPowerOfTwo (juce::jmax (2, capacity)) - 1)
        , cells (std::make_unique<Cell[]> (mask + 1))
    {
        for (size_t i = 0; i <= mask; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    // Any thread. False when full.
    bool tryPush (const T& item) noexcept
    {
        auto pos = enqueuePos.load (std::memory_order_relaxed);
        for (;;)
        {
            auto& cell = cells[pos & mask];
            const auto seq = cell.sequence.load (std::memory_order_acquire);
            const auto diff = (std::ptrdiff_t) seq - (std::ptrdiff_t) pos;
            if (diff == 0)
            {
                if (enqueuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    cell.item = item;
                    cell.sequence.store (pos + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (diff < 0)
            {
                return false;
            }
            else
            {
                pos = enqueuePos.load (std::memory_order_relaxed);
            }
        }
    }

    // Any thread. False when empty.
    bool tryPop (T& item) noexcept
    {
        auto pos = dequeuePos.load (std::memory_order_relaxed);
        for (;;)
        {
            auto& cell = cells[pos & mask];
            const auto seq = cell.sequence.load (std::memory_order_acquire);
            const auto diff = (std::ptrdiff_t) seq - (std::ptrdiff_t) (pos + 1);
            if (diff == 0)
            {
                if (dequeuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    item = cell.item;
                    cell.sequence.store (pos + mask + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (diff < 0)
            {
                return false;
            }
            else
            {
                pos = dequeuePos.load (std::memory_order_relaxed);
            }
        }
    }

    [[nodiscard]] int capacity() const noexcept { return (int) mask + 1; }

    // Any thread. A hint only: pushes and pops may be under way.
    [[nodiscard]] bool isProbablyEmpty() const noexcept
    {
        return enqueuePos.load (std::memory_order_relaxed) == dequeuePos.load (std::memory_order_relaxed);
    }

private:
    struct Cell
    {
        std::atomic<size_t> sequence{ 0 };
        T item{};
    };

    const size_t mask;
    std::unique_ptr<Cell[]> cells;
    alignas (64) std::atomic<size_t> enqueuePos{ 0 };
    alignas (64) std::atomic<size_t> dequeuePos{ 0 };

    JUCE_DECLARE_NON_COPYABLE (VQBoundedQueue)
};
