/*
 * Replaces the global allocation functions with ones that count and then forward to the real
 * allocator. Counting happens while at least one VQAllocationCounter is open on the calling
 * thread. The totals are thread-local and keep growing; a counter notes them when it is created
 * and reports the difference. The operators go straight to glibc's entry points, past the replaced
 * malloc and free, so one request is not counted twice.
 */
#include "support/VQAllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// Under a sanitizer its runtime owns malloc and free; there only operator new and delete are
// counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VQ_COUNTS_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The test is nested because __has_feature(...) in the same #if as defined() would not parse on a
// compiler that lacks it.
#define VQ_COUNTS_MALLOC 0
#else
#define VQ_COUNTS_MALLOC 1
#endif
#else
#define VQ_COUNTS_MALLOC 1
#endif

#if VQ_COUNTS_MALLOC
// glibc's own entry points, so the replacements below can forward to them.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}
#endif

namespace
{
// A depth and not a flag, so that closing an inner counter does not stop the count for an outer
// one.
thread_local int openScopes = 0;
// The totals are never reset. Being plain integers with constant initial values, they need no
// constructor that might run, or allocate, inside malloc.
thread_local long allocationCount = 0;
thread_local long freeCount = 0;
thread_local long cAllocationCount = 0; // the malloc family's share of the counts
thread_local long cFreeCount = 0;

// Bypasses the malloc defined below; going through it would count an operator new a second time
// and add it to the C share.
void* rawAllocate (std::size_t size) noexcept
{
#if VQ_COUNTS_MALLOC
    return __libc_malloc (size);
#else
    return std::malloc (size);
#endif
}

void rawFree (void* p) noexcept
{
#if VQ_COUNTS_MALLOC
    __libc_free (p);
#else
    std::free (p);
#endif
}

// The common path of all operator new forms. An alignment of 0 stands for the default. The request
// is counted before it is tried, so a failed one counts too.
void* allocate (std::size_t size, std::size_t alignment)
{
    if (openScopes > 0)
        ++allocationCount;
    // operator new must return a non-null pointer even for 0 bytes, whereas malloc (0) may return
    // null, which allocateOrThrow would take for a failure.
    if (size == 0)
        size = 1;
    void* p = nullptr;
    if (alignment > alignof (std::max_align_t))
    {
#if VQ_COUNTS_MALLOC
        p = __libc_memalign (alignment, size); // counted above, not again by posix_memalign
#else
        // posix_memalign reports failure by its return value and does not promise what p holds
        // then, so p is set back to null.
        if (posix_memalign (&p, alignment, size) != 0)
            p = nullptr;
#endif
    }
    else
    {
        p = rawAllocate (size);
    }
    return p;
}

// The common path of all operator delete forms. Deleting null is allowed and does nothing, so it
// is not counted. The alignment is not needed, because free accepts blocks from memalign as well.
void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    if (openScopes > 0)
        ++freeCount;
    rawFree (p);
}

void* allocateOrThrow (std::size_t size, std::size_t alignment)
{
    if (auto* p = allocate (size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Notes the totals before opening the scope. If the thread's total is 10 here and 13 later,
// allocations() gives 3. What an inner counter sees also counts for the outer one.
VQAllocationCounter::VQAllocationCounter()
    : allocationsAtStart (allocationCount)
    , freesAtStart (freeCount)
    , cAllocationsAtStart (cAllocationCount)
    , cFreesAtStart (cFreeCount)
{
    ++openScopes;
}

VQAllocationCounter::~VQAllocationCounter()
{
    --openScopes;
}

long VQAllocationCounter::allocations() const noexcept
{
    // Both numbers must come from the same thread, so a counter has to be read on the thread that
    // created it.
    return allocationCount - allocationsAtStart;
}
long VQAllocationCounter::frees() const noexcept
{
    return freeCount - freesAtStart;
}

long VQAllocationCounter::cAllocations() const noexcept
{
    return cAllocationCount - cAllocationsAtStart;
}
long VQAllocationCounter::cFrees() const noexcept
{
    return cFreeCount - cFreesAtStart;
}

bool VQAllocationCounter::countsMalloc() noexcept
{
    return VQ_COUNTS_MALLOC != 0;
}

#if VQ_COUNTS_MALLOC
// The C allocator as well: juce::Array and friends grow and shrink with realloc and free.
extern "C"
{
    // Adds to both totals, so the share of the operators is allocations() minus cAllocations().
    void* malloc (std::size_t size)
    {
        if (openScopes > 0)
            ++allocationCount, ++cAllocationCount;
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        if (openScopes > 0)
            ++allocationCount, ++cAllocationCount;
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        // With a null pointer realloc acts as malloc, so just the allocation is counted.
        if (openScopes > 0)
        {
            ++allocationCount, ++cAllocationCount;
            if (p != nullptr)
                ++freeCount, ++cFreeCount;
        }
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        if (p != nullptr && openScopes > 0)
            ++freeCount, ++cFreeCount;
        __libc_free (p);
    }

    // The aligned variants, which FFT and SIMD code call directly.
    void* memalign (std::size_t alignment, std::size_t size)
    {
        if (openScopes > 0)
            ++allocationCount, ++cAllocationCount;
        return __libc_memalign (alignment, size);
    }

    // Not counted here, because memalign above already does it.
    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        return memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        // The alignment must be a power of two and at least the size of a pointer. 64 & 63 is 0
        // and passes; 48 & 47 is 32 and is refused before anything is counted or written to
        // result.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        *result = memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }
}
#endif

void* operator new (std::size_t size)
{
    return allocateOrThrow (size, 0);
}
void* operator new[] (std::size_t size)
{
    return allocateOrThrow (size, 0);
}
// The nothrow forms hand on the null of a failed allocation instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size, 0);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size, 0);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateOrThrow (size, (std::size_t) a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateOrThrow (size, (std::size_t) a);
}
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate (size, (std::size_t) a);
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate (size, (std::size_t) a);
}

void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
// The size the compiler passes is not needed, since the allocator knows its own blocks.
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release (p);
}
