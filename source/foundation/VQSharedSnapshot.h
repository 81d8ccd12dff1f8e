#pragma once
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

// Hands whole immutable objects from a writer to any number of reader threads (the audio thread,
// the streaming threads, a loader) without locks, allocation or frees on the reader side.
//
// A reader opens a short read scope, uses the object it got for the length of the scope and closes
// it. The writer publishes a new object and keeps the one it replaced in a retire list; retired
// objects are freed by the writer, at the next publish or collectGarbage, once it has seen no read
// scope open. A reader therefore never frees anything and never waits; a reader that keeps a scope
// open only delays the freeing. Keep scopes short (one call, one block).
//
// Writers must be serialised by the owner (one thread, or the owner's own lock).
template <typename T>
class VQSharedSnapshot
{
public:
    // A read scope. Movable, not copyable; closes itself.
    class Reader
    {
    public:
        Reader (Reader&& other) noexcept : owner (std::exchange (other.owner, nullptr)), object (other.object) {}
        Reader& operator= (Reader&&) = delete;
        ~Reader()
        {
            if (owner != nullptr)
                owner->readers.fetch_sub (1, std::memory_order_seq_cst);
        }

        [[nodiscard]] const T* get() const noexcept { return object; }
        const T* operator->() const noexcept { return object; }
        const T& operator*() const noexcept { return *object; }
        explicit operator bool() const noexcept { return object != nullptr; }

    private:
        friend class VQSharedSnapshot;
        Reader (const VQSharedSnapshot* o, const T* obj) noexcept : owner (o), object (obj) {}

        const VQSharedSnapshot* owner;
        const T* object;
        JUCE_DECLARE_NON_COPYABLE (Reader)
    };

    VQSharedSnapshot() = default;
    explicit VQSharedSnapshot (std::unique_ptr<const T> initial) : live (initial.release()) {}

    ~VQSharedSnapshot()
    {
        // The owner guarantees no reader outlives it.
        jassert (readers.load() == 0);
        delete live.load();
    }

    // Any thread, wait-free. The object may be nullptr before the first publish.
    [[nodiscard]] Reader read() const noexcept
    {
        readers.fetch_add (1, std::memory_order_seq_cst);
        return Reader (this, live.load (std::memory_order_seq_cst));
    }

    // Writer.
    void publish (std::unique_ptr<const T> next)
    {
        if (auto* previous = live.exchange (next.release(), std::memory_order_seq_cst))
            retired.emplace_back (previous);
        collectGarbage();
    }

    // Writer: frees retired objects when no read scope is open. Every scope opened after the
    // exchange in publish sees the new object, so a count of zero here proves the old ones unused.
    void collectGarbage()
    {
        if (! retired.empty() && readers.load (std::memory_order_seq_cst) == 0)
            retired.clear();
    }

    // Writer: the current object without opening a scope (only the writer may replace it).
    [[nodiscard]] const T* writerView() const noexcept { return live.load (std::memory_order_relaxed); }

    [[nodiscard]] size_t numRetired() const noexcept { return retired.size(); }

private:
    std::atomic<const T*> live { nullptr };
    mutable std::atomic<int> readers { 0 };
    std::vector<std::unique_ptr<const T>> retired;   // writer-owned

    JUCE_DECLARE_NON_COPYABLE (VQSharedSnapshot)
};
