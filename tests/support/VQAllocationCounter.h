#pragma once

// Counts heap allocations and frees made by the current thread while a scope is open. The test
// executable replaces the global operator new and delete to do this; other threads (disk refills,
// the message thread) are not counted.
class VQAllocationCounter
{
public:
    VQAllocationCounter();
    ~VQAllocationCounter();

    [[nodiscard]] long allocations() const noexcept;
    [[nodiscard]] long frees() const noexcept;

private:
    long allocationsAtStart;
    long freesAtStart;
};
