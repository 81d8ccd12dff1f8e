#pragma once
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// Hands whole immutable objects from one writer thread to one reader thread (normally the
// message thread to the audio thread) without locks, allocation or frees on the reader side.
//
// The writer publishes a new object; the reader adopts the newest one at a point of its choosing
// (the top of a block) and keeps using it until the next adoption. The object the reader stops
// using goes to a one-place retire slot that the writer empties (collectGarbage, publish, or the
// destructor). While that slot is still full the reader keeps its current object, so the reader
// never frees anything and never waits.
template <typename T> class VQSnapshotSlot
{
public:
    VQSnapshotSlot() = default;
    ~VQSnapshotSlot()
    {
        delete pending.exchange (nullptr);
        delete retired.exchange (nullptr);
        delete live;
    }

    // Writer thread.
    void publish (std::unique_ptr<const T> next)
    {
        collectGarbage();
        delete pending.exchange (next.release(), std::memory_order_acq_rel); // never seen by the reader
    }

    // Writer thread: frees what the reader has let go of.
    void collectGarbage() { delete retired.exchange (nullptr, std::memory_order_acq_rel); }

    // Reader thread: adopts the newest published object if it can, and returns the current one
    // (nullptr before the first publish).
    const T* adopt() noexcept
    {
        return adopt ([] (const T&, const T*) noexcept {});
    }

    // Reader thread: as adopt(), calling beforeRetire (fresh, previous) while the previous object
    // is still the reader's own: the writer may free it as soon as it is retired.
    template <typename Callback> const T* adopt (Callback&& beforeRetire) noexcept
    {
        if (retired.load (std::memory_order_acquire) == nullptr)
        {
            if (auto* fresh = pending.exchange (nullptr, std::memory_order_acq_rel))
            {
                beforeRetire (*fresh, live);
                retired.store (live, std::memory_order_release);
                live = fresh;
            }
        }
        return live;
    }

    // Reader thread: the object adopted last.
    const T* current() const noexcept { return live; }

    // True while a published object waits for adoption (any thread; a hint only).
    bool hasPending() const noexcept { return pending.load (std::memory_order_acquire) != nullptr; }

private:
    std::atomic<const T*> pending{ nullptr };
    std::atomic<const T*> retired{ nullptr };
    const T* live = nullptr; // reader-owned

    JUCE_DECLARE_NON_COPYABLE (VQSnapshotSlot)
};
