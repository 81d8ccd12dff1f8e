#pragma once
#include "engine/streaming/VQStreamSource.h"
#include "engine/zones/VQRetiredZoneStates.h"
#include "engine/zones/VQZoneState.h"

#include <memory>

// Streams the zone state a note started with to a sample loader: the head is the state's preload,
// the stream its frames with the loop unrolled. A wave player owns one, points it at the state it
// retained at note start and keeps it until the loader has no refill in flight; the state, and the
// file and preload in it, live at least that long. Pointing it elsewhere never frees a state here:
// the zone's writer does (see VQSharedSnapshot).
class VQZoneStreamSource final : public VQStreamSource
{
public:
    VQZoneStreamSource() = default;

    // Audio thread: copies the pointer, no allocation.
    void setState (std::shared_ptr<const VQZoneState> newState) noexcept { state = std::move (newState); }
    // Audio thread: lets go of the state without freeing it there.
    void releaseState (VQRetiredZoneStates& retired) noexcept { retired.release (state); }
    [[nodiscard]] const std::shared_ptr<const VQZoneState>& getState() const noexcept { return state; }

    const juce::AudioBuffer<float>& getHead() const noexcept override;
    juce::int64 getFirstFrame() const noexcept override;
    juce::int64 getEndLimit() const noexcept override;
    bool isLooping() const noexcept override;
    bool isOpen() const noexcept override;
    void readStream (juce::AudioBuffer<float>& dest, int numFrames, juce::int64 streamPosition) override;

private:
    std::shared_ptr<const VQZoneState> state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQZoneStreamSource)
};
