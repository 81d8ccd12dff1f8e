#pragma once

// Counts heap allocations and frees made by the current thread while a scope is open. The test
// executable replaces the global operator new and delete to do this; other threads (disk refills,
// the message thread) are not counted. A scope for everyAllocator also counts malloc, calloc,
// realloc, free and the aligned variants, which libraries call directly (outside sanitizer builds,
// whose own allocator cannot be replaced).
class VQAllocationCounter
{
public:
    enum class Counts
    {
        operatorNew,
        everyAllocator
    };

    explicit VQAllocationCounter (Counts what = Counts::operatorNew);
    ~VQAllocationCounter();

    [[nodiscard]] static bool countsCFunctionsInThisBuild() noexcept;

    [[nodiscard]] long allocations() const noexcept;
    [[nodiscard]] long frees() const noexcept;

private:
    long allocationsAtStart;
    long freesAtStart;
    bool countsCFunctions;
};
