#pragma once
#include <juce_core/juce_core.h>

#include <array>
#include <type_traits>

// A bounded single-producer, single-consumer queue of small plain structs. Push and pop are
// wait-free and never allocate, so either end may be the audio thread. Items come out in order.
template <typename T, int capacity> class VQFifo
{
    static_assert (std::is_trivially_copyable_v<T>, "queue items are copied without allocation");

public:
    // Producer thread. False when full: the caller decides whether to count or drop.
    bool tryPush (const T& item) noexcept
    {
        const auto scope = fifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 == 0)
            return false;
        items[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = item;
        return true;
    }

    // Consumer thread. False when empty.
    bool tryPop (T& item) noexcept
    {
        const auto scope = fifo.read (1);
        if (scope.blockSize1 + scope.blockSize2 == 0)
            return false;
        item = items[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        return true;
    }

    [[nodiscard]] int size() const noexcept { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo{ capacity + 1 }; // AbstractFifo keeps one place free
    std::array<T, (size_t) capacity + 1> items{};
};
