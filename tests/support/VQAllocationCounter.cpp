#include "support/VQAllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// Without a sanitizer (which brings its own allocator) the C allocation functions are replaced too,
// so that scopes that ask for it also count libraries that call malloc directly (FFTW, codecs).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VQ_COUNTS_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VQ_COUNTS_MALLOC 0
#endif
#endif
#if ! defined(VQ_COUNTS_MALLOC) && defined(__GLIBC__)
#define VQ_COUNTS_MALLOC 1
#elif ! defined(VQ_COUNTS_MALLOC)
#define VQ_COUNTS_MALLOC 0
#endif

namespace
{
thread_local int openScopes = 0;
thread_local int openScopesWithCFunctions = 0;
thread_local bool insideOperatorNew = false; // its malloc is counted as the new
thread_local long allocationCount = 0;
thread_local long freeCount = 0;

void countCAllocation() noexcept
{
    if (openScopesWithCFunctions > 0 && ! insideOperatorNew)
        ++allocationCount;
}

void countCFree() noexcept
{
    if (openScopesWithCFunctions > 0 && ! insideOperatorNew)
        ++freeCount;
}

struct OperatorNewScope
{
    OperatorNewScope() noexcept { insideOperatorNew = true; }
    ~OperatorNewScope() { insideOperatorNew = false; }
};

void* allocate (std::size_t size, std::size_t alignment)
{
    const OperatorNewScope scope;
    if (openScopes > 0)
        ++allocationCount;
    if (size == 0)
        size = 1;
    void* p = nullptr;
    if (alignment > alignof (std::max_align_t))
    {
        if (posix_memalign (&p, alignment, size) != 0)
            p = nullptr;
    }
    else
    {
        p = std::malloc (size);
    }
    return p;
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    const OperatorNewScope scope;
    if (openScopes > 0)
        ++freeCount;
    std::free (p);
}

void* allocateOrThrow (std::size_t size, std::size_t alignment)
{
    if (auto* p = allocate (size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

#if VQ_COUNTS_MALLOC
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        countCAllocation();
        return __libc_malloc (size);
    }
    void* calloc (std::size_t count, std::size_t size)
    {
        countCAllocation();
        return __libc_calloc (count, size);
    }
    void* realloc (void* p, std::size_t size)
    {
        countCAllocation();
        return __libc_realloc (p, size);
    }
    void free (void* p)
    {
        if (p != nullptr)
            countCFree();
        __libc_free (p);
    }
    void* memalign (std::size_t alignment, std::size_t size)
    {
        countCAllocation();
        return __libc_memalign (alignment, size);
    }
    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        countCAllocation();
        return __libc_memalign (alignment, size);
    }
    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        countCAllocation();
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }
}
#endif

VQAllocationCounter::VQAllocationCounter (Counts what)
    : allocationsAtStart (allocationCount)
    , freesAtStart (freeCount)
    , countsCFunctions (what == Counts::everyAllocator)
{
    ++openScopes;
    if (countsCFunctions)
        ++openScopesWithCFunctions;
}

VQAllocationCounter::~VQAllocationCounter()
{
    --openScopes;
    if (countsCFunctions)
        --openScopesWithCFunctions;
}

bool VQAllocationCounter::countsCFunctionsInThisBuild() noexcept
{
    return VQ_COUNTS_MALLOC != 0;
}

long VQAllocationCounter::allocations() const noexcept
{
    return allocationCount - allocationsAtStart;
}
long VQAllocationCounter::frees() const noexcept
{
    return freeCount - freesAtStart;
}

void* operator new (std::size_t size)
{
    return allocateOrThrow (size, 0);
}
void* operator new[] (std::size_t size)
{
    return allocateOrThrow (size, 0);
}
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
