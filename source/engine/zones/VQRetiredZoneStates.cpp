#include "engine/zones/VQRetiredZoneStates.h"

#include "engine/zones/VQZoneState.h"

void VQRetiredZoneStates::release (std::shared_ptr<const VQZoneState>& state) noexcept
{
    // Only the last holder parks: nobody else can take a new reference to a state no one holds.
    if (state == nullptr || state.use_count() > 1)
    {
        state.reset();
        return;
    }

    {
        const juce::SpinLock::ScopedLockType sl (producerLock);
        const auto scope = fifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 > 0)
        {
            slots[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = std::move (state);
            return;
        }
    }
    freedInPlace.fetch_add (1, std::memory_order_relaxed);
    state.reset();
}

void VQRetiredZoneStates::collect()
{
    for (;;)
    {
        std::shared_ptr<const VQZoneState> parked;
        {
            const auto scope = fifo.read (1);
            if (scope.blockSize1 + scope.blockSize2 == 0)
                return;
            parked = std::move (slots[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)]);
        }
        // parked is freed here, outside the read scope.
    }
}
