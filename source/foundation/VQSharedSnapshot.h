#pragma once
#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

// Hands whole immutable objects from a writer to any number of reader threads (the audio thread,
// the streaming threads, a loader) without locks, allocation or frees on the reader side.
//
// A reader opens a short read scope and uses the object it got for the length of the scope. It may
// also retain the object past the scope (a playing note keeps the state it started with): that is
// a shared_ptr copy, an atomic increment. The writer publishes a new object and keeps the one it
// replaced; at the next publish or collectGarbage it drops its hold once it has seen no read scope
// open and no retained copy left. So readers never free anything and never wait, and the last
// release of every object happens on the writer's thread. A reader that keeps a scope open only
// delays the freeing: keep scopes short (one call, one block).
//
// Writers must be serialised by the owner (one thread, or the owner's own lock).
template <typename T> class VQSharedSnapshot
{
    struct Node
    {
        std::shared_ptr<const T> object;
    };

public:
    // A read scope. Movable, not copyable; closes itself.
    class Reader
    {
    public:
        Reader (Reader&& other) noexcept
            : owner (std::exchange (other.owner, nullptr))
            , node (other.node)
        {
        }
        Reader& operator= (Reader&&) = delete;
        ~Reader()
        {
            if (owner != nullptr)
                owner->readers.fetch_sub (1, std::memory_order_seq_cst);
        }

        [[nodiscard]] const T* get() const noexcept { return node != nullptr ? node->object.get() : nullptr; }
        const T* operator->() const noexcept { return get(); }
        const T& operator*() const noexcept { return *get(); }
        explicit operator bool() const noexcept { return get() != nullptr; }

        // Keeps the object past the scope. Copying allocates nothing; dropping the copy never frees
        // the object, since the writer holds it until every copy is gone.
        [[nodiscard]] std::shared_ptr<const T> retain() const noexcept
        {
            return node != nullptr ? node->object : nullptr;
        }

    private:
        friend class VQSharedSnapshot;
        Reader (const VQSharedSnapshot* o, const Node* n) noexcept
            : owner (o)
            , node (n)
        {
        }

        const VQSharedSnapshot* owner;
        const Node* node;
        JUCE_DECLARE_NON_COPYABLE (Reader)
    };

    VQSharedSnapshot() = default;
    explicit VQSharedSnapshot (std::shared_ptr<const T> initial) { publish (std::move (initial)); }

    ~VQSharedSnapshot()
    {
        // The owner guarantees that no read scope outlives it.
        jassert (readers.load() == 0);
        delete live.load();
    }

    // Any thread, wait-free. The object is nullptr before the first publish.
    [[nodiscard]] Reader read() const noexcept
    {
        readers.fetch_add (1, std::memory_order_seq_cst);
        return Reader (this, live.load (std::memory_order_seq_cst));
    }

    // Writer.
    void publish (std::shared_ptr<const T> next)
    {
        auto* node = next != nullptr ? new Node{ std::move (next) } : nullptr;
        if (auto* previous = live.exchange (node, std::memory_order_seq_cst))
            retired.emplace_back (previous);
        collectGarbage();
    }

    void publish (std::nullptr_t) { publish (std::shared_ptr<const T>()); }

    // Writer: drops replaced objects nobody uses any more. Every scope opened after the exchange in
    // publish sees the new object, so a scope count of zero proves the replaced nodes unreachable;
    // what readers retained lingers until its last copy is gone.
    void collectGarbage()
    {
        if (! retired.empty() && readers.load (std::memory_order_seq_cst) == 0)
        {
            for (auto& node : retired)
                if (node->object.use_count() > 1)
                    lingering.push_back (std::move (node->object));
            retired.clear();
        }

        lingering.erase (
            std::remove_if (lingering.begin(), lingering.end(), [] (const auto& o) { return o.use_count() == 1; }),
            lingering.end());
    }

    // Writer: the current object without opening a scope (only the writer may replace it).
    [[nodiscard]] const std::shared_ptr<const T>& writerView() const noexcept
    {
        static const std::shared_ptr<const T> none;
        const auto* node = live.load (std::memory_order_relaxed);
        return node != nullptr ? node->object : none;
    }

    // Writer: replaced objects not yet released.
    [[nodiscard]] size_t numKeptAlive() const noexcept { return retired.size() + lingering.size(); }

private:
    std::atomic<Node*> live{ nullptr };
    mutable std::atomic<int> readers{ 0 };
    std::vector<std::unique_ptr<Node>> retired;      // writer-owned
    std::vector<std::shared_ptr<const T>> lingering; // writer-owned

    JUCE_DECLARE_NON_COPYABLE (VQSharedSnapshot)
};
