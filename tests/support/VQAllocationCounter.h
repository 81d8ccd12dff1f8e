#pragma once

// Counts heap allocations and frees made by the current thread while a scope is open. The test
// executable replaces the global operator new and delete, and malloc, calloc, realloc and free
// (except under a sanitizer, whose runtime owns those), to do this; other threads (disk refills,
// the message thread) are not counted. A realloc counts as an allocation and, of a block, a free.
class VQAllocationCounter
{
public:
    VQAllocationCounter();
    ~VQAllocationCounter();

    [[nodiscard]] long allocations() const noexcept;
    [[nodiscard]] long frees() const noexcept;
    // The share of the counts above made through malloc, calloc, realloc and free directly (as
    // juce::Array and juce::HeapBlock do), not through operator new and delete.
    [[nodiscard]] long cAllocations() const noexcept;
    [[nodiscard]] long cFrees() const noexcept;
    // False under a sanitizer: then only operator new and delete are counted.
    [[nodiscard]] static bool countsMalloc() noexcept;

private:
    long allocationsAtStart;
    long freesAtStart;
    long cAllocationsAtStart;
    long cFreesAtStart;
};
