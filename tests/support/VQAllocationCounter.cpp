#include "support/VQAllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{
thread_local int openScopes = 0;
thread_local long allocationCount = 0;
thread_local long freeCount = 0;

void* allocate (std::size_t size, std::size_t alignment)
{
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

VQAllocationCounter::VQAllocationCounter()
    : allocationsAtStart (allocationCount)
    , freesAtStart (freeCount)
{
    ++openScopes;
}

VQAllocationCounter::~VQAllocationCounter()
{
    --openScopes;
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
