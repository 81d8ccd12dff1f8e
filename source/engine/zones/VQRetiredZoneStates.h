#pragma once
#include <juce_core/juce_core.h>

#include <array>
#include <memory>

class VQZoneState;

// Zone states a wave player lets go of. The zone normally still holds each one, but a zone removed
// while a note or a stream kept its state leaves the player as the last holder, and that release
// would free memory on the audio thread. Such states are parked here without allocating and freed
// by collect() on the message thread. Releases may come from the audio thread and the message
// thread (a pool resize stops players there); a spin lock orders them and is never held across
// allocation or freeing.
class VQRetiredZoneStates
{
public:
    static constexpr int capacity = 1024;

    VQRetiredZoneStates() = default;
    ~VQRetiredZoneStates() { collect(); }

    // Any thread: lets go of the state; the last reference is parked, not freed. With every place
    // taken the state is freed here (counted in numFreedInPlace).
    void release (std::shared_ptr<const VQZoneState>& state) noexcept;

    // Message thread: frees the parked states.
    void collect();

    [[nodiscard]] int numFreedInPlace() const noexcept { return freedInPlace.load (std::memory_order_relaxed); }

private:
    juce::SpinLock producerLock;
    juce::AbstractFifo fifo{ capacity };
    std::array<std::shared_ptr<const VQZoneState>, capacity> slots;
    std::atomic<int> freedInPlace{ 0 };

    JUCE_DECLARE_NON_COPYABLE (VQRetiredZoneStates)
};
