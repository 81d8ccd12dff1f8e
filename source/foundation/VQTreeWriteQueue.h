#pragma once
#include "foundation/VQBoundedQueue.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

// One attribute write for the preset tree, small and plain so the audio thread can queue it. The
// node is a handle from VQTreeWriteQueue::addNode, the attribute one of the names in VQIds (they
// live for the whole run), the value a number that becomes an int, a double or a bool in the tree.
struct VQTreeWrite
{
    enum class Kind : std::uint8_t
    {
        number,
        integer,
        boolean
    };

    int node = -1;
    const juce::Identifier* attribute = nullptr;
    double value = 0.0;
    Kind kind = Kind::number;

    static VQTreeWrite ofNumber (int node, const juce::Identifier& name, double v) noexcept
    {
        return { node, &name, v, Kind::number };
    }
    static VQTreeWrite ofInteger (int node, const juce::Identifier& name, int v) noexcept
    {
        return { node, &name, (double) v, Kind::integer };
    }
    static VQTreeWrite ofBoolean (int node, const juce::Identifier& name, bool v) noexcept
    {
        return { node, &name, v ? 1.0 : 0.0, Kind::boolean };
    }
};

// A write whose element and value only the message thread can work out (a binding fired on the
// audio thread finds its element in the tree): a small plain record of the pusher's own, handed to
// the queue's deferred handler when its turn comes.
struct VQDeferredTreeWrite
{
    static constexpr size_t maxBytes = 64;
    alignas (std::max_align_t) std::array<std::byte, maxBytes> bytes{};

    template <typename Record> static VQDeferredTreeWrite of (const Record& record) noexcept
    {
        static_assert (std::is_trivially_copyable_v<Record> && sizeof (Record) <= maxBytes);
        VQDeferredTreeWrite write;
        std::memcpy (write.bytes.data(), &record, sizeof (Record));
        return write;
    }
    template <typename Record> [[nodiscard]] Record as() const noexcept
    {
        static_assert (std::is_trivially_copyable_v<Record> && sizeof (Record) <= maxBytes);
        Record record;
        std::memcpy (&record, bytes.data(), sizeof (Record));
        return record;
    }
};

// Carries preset-tree writes from any thread, the audio thread included, to the message thread,
// which alone touches the tree: the host's parameter changes and the writes of bindings fired by
// MIDI share one queue, so they reach the tree in the order they were made. Pushing is one
// lock-free step into a preallocated ring and never allocates or waits; a full ring drops the push
// and counts it. The message thread applies what arrived in push order, on its own timer or when
// applyPending() is called.
//
// A push carries up to maxWritesPerPush writes that arrive together; flagged as one undo step they
// become one transaction of the undo manager, otherwise they are plain writes without undo.
// Nodes are addressed by handles the message thread hands out and may re-point (a preset load
// replaces the tree); a handle that points nowhere when its write arrives drops the write.
class VQTreeWriteQueue : private juce::Timer
{
public:
    static constexpr int maxWritesPerPush = 4;

    // Message thread. undo may be null: undo steps then apply as plain writes.
    explicit VQTreeWriteQueue (int capacity, juce::UndoManager* undo = nullptr, int pollIntervalMs = 15);
    ~VQTreeWriteQueue() override;

    // Message thread
    [[nodiscard]] int addNode (const juce::ValueTree& node);
    void setNode (int handle, const juce::ValueTree& node);
    [[nodiscard]] juce::ValueTree getNode (int handle) const;
    // Works out each deferred write when its turn comes.
    void setDeferredHandler (std::function<void (const VQDeferredTreeWrite&)> handler)
    {
        deferredHandler = std::move (handler);
    }
    // Applies every write queued so far; returns how many pushes it applied.
    int applyPending();
    // True while applyPending() makes a queued attribute write (not while a deferred handler runs):
    // a listener can tell these writes from other edits.
    [[nodiscard]] bool isApplying() const noexcept { return applying; }
    // True while that write was queued as a plain write, not as part of an undo step.
    [[nodiscard]] bool isApplyingPlainWrite() const noexcept { return applying && ! applyingUndoStep; }

    // Any thread
    bool push (const VQTreeWrite& write) noexcept;
    bool push (const VQTreeWrite* writes, int count, bool asOneUndoStep) noexcept;
    bool push (const VQDeferredTreeWrite& write) noexcept;
    [[nodiscard]] int getDroppedCount() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    struct Item
    {
        VQTreeWrite writes[maxWritesPerPush];
        int count = 0; // 0 for a deferred write
        bool isUndoStep = false;
        VQDeferredTreeWrite deferred;
    };

    void timerCallback() override;
    bool pushItem (const Item& item) noexcept;
    void apply (const VQTreeWrite& write, juce::UndoManager* undo);

    VQBoundedQueue<Item> queue;
    juce::UndoManager* undoManager;
    std::vector<juce::ValueTree> nodes; // message thread only
    std::function<void (const VQDeferredTreeWrite&)> deferredHandler;
    bool applying = false;
    bool applyingUndoStep = false;
    std::atomic<int> dropped{ 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQTreeWriteQueue)
};
