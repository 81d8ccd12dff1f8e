#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/streaming/VQRefillPool.h"
#include "foundation/VQSnapshotSlot.h"

#include <atomic>
#include <memory>

class VQStreamSource;

// Streams one wave player's zone from disk. A note plays from the zone's head in memory, then from two
// buffers of the loader's own that alternate: while one is played the other is refilled on the
// "WavePlayers" pool. Reads are positional: each buffer knows which stream frames it holds, so a late
// refill costs silence for the frames it should have delivered and the stream picks up at the right
// frame once the data is there; it never plays frames from the wrong place.
//
// Hand-off: the audio thread writes a refill request and posts the loader only while no refill is in
// flight; the refill thread writes the fill buffer and then publishes the request's ticket (release).
// The audio thread reads the ticket (acquire) before it plays the fill buffer, so it never plays a
// buffer that is being written and never waits. Buffers are replaced whole by setBufferSize on the
// message thread; a note keeps the buffers it started with and the next note adopts the new ones.
// A player's block reads its frames where they lie (window()); only a block that straddles two
// buffers is copied, into a window that belongs to the buffers, so memory mode holds none of it.
class VQSampleLoader final : private VQRefillPool::Job
{
public:
    // Frames carried from one read window to the next: the window's last frames, from where the next
    // block's interpolation starts again.
    static constexpr int heldFrameCount = 5;

    explicit VQSampleLoader (std::shared_ptr<VQRefillPool> pool);
    ~VQSampleLoader() override; // waits for a refill in flight (message thread)

    // Message thread. Two buffers of numFrames each and a window of windowFrames for blocks that
    // straddle them (both 0 in memory mode), for the notes started from now on. Their pages are
    // touched only as notes stream through them.
    void setBufferSize (int numFrames, int windowFrames = 0);
    [[nodiscard]] int getBufferSize() const noexcept { return requestedBufferSize; }
    [[nodiscard]] int getWindowSize() const noexcept { return requestedWindowSize; }

    // Offline rendering: reads wait for late refills instead of playing silence, so output is exact.
    void setWaitsForRefills (bool shouldWait) noexcept
    {
        waitsForRefills.store (shouldWait, std::memory_order_relaxed);
    }

    // Audio thread
    void start (VQStreamSource& source) noexcept;
    void clear() noexcept;
    [[nodiscard]] bool isActive() const noexcept { return source != nullptr; }

    // numFrames stream frames from streamPosition on into dest at destStart (both channels). Frames
    // that are not in memory in time are silence and count one underrun.
    void read (juce::AudioBuffer<float>& dest, int destStart, int numFrames, juce::int64 streamPosition) noexcept;

    // Two channels of numFrames stream frames, valid until the next call on this loader.
    struct Frames
    {
        const float* left = nullptr;
        const float* right = nullptr;
        int numFrames = 0;
    };

    // A player's per-block frames, stream frames firstFrame .. firstFrame + numFrames - 1, as
    // readWindow gives them. Frames that lie in the buffer being played are not copied; others are
    // gathered into the buffers' window. With no window to gather into (no buffers yet) they are
    // silence and count one underrun.
    [[nodiscard]] Frames window (juce::int64 firstFrame, int numFrames) noexcept;

    // A player's per-block window: stream frames firstFrame .. firstFrame + numFrames - 1 into window
    // from frame 0. The frames held from the previous window are reused rather than read again, since
    // reading consumes the stream; the window's last frames are held for the next call.
    void readWindow (juce::AudioBuffer<float>& window, juce::int64 firstFrame, int numFrames) noexcept;

    // The source a refill in flight reads, or nullptr. A player re-points its source object for a new
    // note only when this is not that object (audio thread).
    [[nodiscard]] const VQStreamSource* getRefillSource() const noexcept
    {
        return isRefillInFlight() ? request.source : nullptr;
    }

    // Any thread
    [[nodiscard]] bool isRefillInFlight() const noexcept;
    [[nodiscard]] int getUnderrunCount() const noexcept { return underruns.load (std::memory_order_relaxed); }
    // The largest (refill time / time between refill starts) since the note started.
    [[nodiscard]] double getMaxLoadRatio() const noexcept { return maxLoadRatio.load (std::memory_order_relaxed); }

private:
    // Written on the message thread, adopted whole by the audio thread; the refill thread writes the
    // sample contents only, never the shape.
    struct Buffers
    {
        Buffers (int numFrames, int windowFrames);
        mutable juce::AudioBuffer<float> buffer[2];
        mutable juce::AudioBuffer<float> window; // the audio thread's only
        int numFrames;
    };

    struct Request
    {
        VQStreamSource* source = nullptr;
        juce::AudioBuffer<float>* destination = nullptr;
        juce::int64 position = 0;
        juce::int64 endLimit = 0;
        int numFrames = 0;
        bool isLooping = false;
        bool isOpen = false;
        juce::uint32 ticket = 0;
    };

    void runRefill() noexcept override;
    void refill (const Request&) noexcept;

    void tryPostRefill() noexcept;
    bool trySwapTo (juce::int64 position) noexcept;
    bool waitForRefill (juce::int64 position) noexcept;
    void setReady (const juce::AudioBuffer<float>* buffer) noexcept;
    void hold (const float* left, const float* right, juce::int64 firstFrame, int numFrames, bool inPlace) noexcept;

    std::shared_ptr<VQRefillPool> pool;
    VQSnapshotSlot<Buffers> buffers;
    int requestedBufferSize = -1;
    int requestedWindowSize = 0;
    std::atomic<bool> waitsForRefills{ false }; // set off the audio thread, read on it

    // Audio thread
    VQStreamSource* source = nullptr;
    juce::int64 origin = 0, endLimit = 0;
    bool isLooping = false, isOpen = false;
    const Buffers* streamBuffers = nullptr;          // adopted for the current note
    const juce::AudioBuffer<float>* ready = nullptr; // the head or one of streamBuffers
    // Its channels when it has two, kept here: reading them through the buffer cost two cache
    // misses per player and block.
    const float* readyLeft = nullptr;
    const float* readyRight = nullptr;
    bool playingHead = false;
    juce::int64 readyStart = 0;
    int readyLength = 0;
    int fillIndex = 0; // which of streamBuffers is refilled
    juce::int64 fillStart = 0;
    bool refillWanted = false;    // a refill of the fill buffer waits to be posted
    bool refillRequested = false; // the fill buffer was posted for fillStart
    // The last frames of the previous window: in the buffer it was read from in place (nothing
    // rewrites that buffer before the next read copies them), or copied to held.
    float held[2][heldFrameCount]{};
    const float* heldFrames[2]{ held[0], held[1] };
    juce::int64 heldFrom = 0;
    int heldCount = 0;

    // Shared with the refill thread
    Request request;
    std::atomic<juce::uint32> postedTicket{ 0 }; // written by the audio thread only
    std::atomic<juce::uint32> completedTicket{ 0 };
    std::atomic<bool> cancelled{ false };
    std::atomic<int> underruns{ 0 };
    std::atomic<double> maxLoadRatio{ 0.0 };
    double lastRunStartMs = 0.0; // refill threads only; refills of one loader never overlap

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQSampleLoader)
};
