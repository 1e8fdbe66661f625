/*
 * Replaces the global operator new and delete with malloc and free, and counts allocations while a
 * counter lives on the calling thread. Both variables are thread-local, so other threads'
 * allocations don't show up and no locking is needed.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local int activeCounters = 0;
thread_local std::size_t allocations = 0;

void* countedAlloc (std::size_t size)
{
    if (activeCounters > 0)
        ++allocations;
    // malloc (0) may return null, which would look like running out of memory, so one byte is
    // asked for.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace zarvik::test
{
AllocationCounter::AllocationCounter()
{
    ++activeCounters;
    allocations = 0;
}

AllocationCounter::~AllocationCounter() { --activeCounters; }

std::size_t AllocationCounter::count() const { return allocations; }
} // namespace zarvik::test
