#pragma once

#include <cstddef>

namespace zarvik::test
{

/** Counts heap allocations made on the current thread while it is alive.
    The test executables replace the global operator new to do the counting. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;
};

} // namespace zarvik::test
