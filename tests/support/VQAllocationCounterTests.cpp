/*
 * Tests the allocation counter itself, as other tests rely on its numbers. A table pairs small
 * pieces of code with the exact number of allocations and frees they should cause, and each runs
 * inside a counter of its own. A second test shows that the shrinking of a juce::Array is noticed.
 * What depends on counting malloc is skipped when countsMalloc() is false.
 */
#include <gtest/gtest.h>

#include "support/VQAllocationCounter.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
// Through a volatile pointer, so the compiler cannot drop a malloc paired with its free.
void* volatile kept = nullptr;
} // namespace

TEST (VQAllocationCounter, countsOperatorNewAndTheCAllocator)
{
    // needsMalloc marks the cases that call the C allocator directly; those that use operator new
    // and delete are counted in every build.
    struct Case
    {
        const char* name;
        std::function<void()> run;
        long allocations, frees;
        bool needsMalloc;
    };
    const Case cases[]{
        { "new and delete",
          []
          {
              // Must count as 1 and 1. A count of 2 would mean that the operator's own request was
              // counted again in the replaced malloc.
              kept = new int (1);
              delete static_cast<int*> (kept);
          },
          1, 1, false },
        { "vector", [] { std::vector<int> v (16); }, 1, 1, false },
        { "malloc and free",
          []
          {
              kept = std::malloc (64);
              std::free (kept);
          },
          1, 1, true },
        { "calloc",
          []
          {
              kept = std::calloc (4, 16);
              std::free (kept);
          },
          1, 1, true },
        { "realloc grows",
          []
          {
              kept = std::malloc (8);
              // malloc gives one allocation, realloc one allocation and one free, and free the
              // last free: 2 and 2. The count is the same whether or not the block moves.
              kept = std::realloc (kept, 4096);
              std::free (kept);
          },
          2, 2, true },
        { "posix_memalign",
          []
          {
              void* p = nullptr;
              // Passes through memalign inside the replacement, so a result of 2 would mean that
              // both functions count.
              if (posix_memalign (&p, 64, 256) == 0)
                  kept = p;
              std::free (kept);
          },
          1, 1, true },
        { "aligned_alloc",
          []
          {
              // The size, 256, is a multiple of the alignment, 64, as the C11 rule for
              // aligned_alloc asks.
              kept = std::aligned_alloc (64, 256);
              std::free (kept);
          },
          1, 1, true },
        { "over-aligned new",
          []
          {
              // An alignment of 64 is beyond what plain malloc promises, so the compiler picks the
              // align_val_t forms of new and delete.
              struct alignas (64) Wide
              {
                  float v[16];
              };
              kept = new Wide();
              delete static_cast<Wide*> (kept);
          },
          1, 1, false },
        { "free of nothing", [] { std::free (nullptr); }, 0, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.needsMalloc && ! VQAllocationCounter::countsMalloc())
            continue; // a sanitizer's runtime owns malloc
        // The results are copied out while the counter is open and compared after it has closed,
        // so anything the test macros allocate stays out of the count.
        long allocations = 0, frees = 0;
        {
            const VQAllocationCounter counter;
            c.run();
            allocations = counter.allocations();
            frees = counter.frees();
        }
        EXPECT_EQ (allocations, c.allocations);
        EXPECT_EQ (frees, c.frees);
    }
}

TEST (VQAllocationCounter, seesAJuceArrayShrinkOnRemove)
{
    if (! VQAllocationCounter::countsMalloc())
        GTEST_SKIP() << "a sanitizer's runtime owns malloc";
    // The fault the C allocator count exists for: removing from a juce::Array frees or reallocs.
    juce::Array<int> list;
    // Reserving and filling come before the counter opens, so what it sees is due to the removals
    // alone.
    list.ensureStorageAllocated (64);
    for (int i = 0; i < 64; ++i)
        list.add (i);
    const VQAllocationCounter counter;
    while (! list.isEmpty())
        list.remove (list.size() - 1);
    // How often the array shrinks, and whether by realloc or free, is left to JUCE; the test asks
    // just for some activity.
    EXPECT_GT (counter.allocations() + counter.frees(), 0);
}
