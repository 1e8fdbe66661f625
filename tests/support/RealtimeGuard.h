#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

namespace zarvik::test
{

/** Watches the thread it is made on for everything the audio thread must never do: heap
    allocation and release (malloc, calloc, realloc, free, aligned forms, operator new and
    delete), mutex locks (told apart by whether another thread held the mutex) and
    condition-variable waits, futex-like sleeps (semaphores, futex
    waits, nanosleep and friends, yields) and writes to files or sockets.

    The test executables interpose the C functions themselves, so JUCE's buffers, arrays and
    message posting are seen as well as the project's own code, and so are plug-ins loaded into
    the process. Guards nest; the counts start at zero when the outermost one is made.

    Sanitizer builds bring their own allocator and interceptors, so there the guard is switched
    off: available() is false and every count stays zero.

    Set ZURI_RT_GUARD_TRAP=1 to stop at the first event in a debugger, to see who caused it;
    2 does the same but lets uncontended locks pass. */
class RealtimeGuard
{
public:
    enum Event
    {
        malloc_,
        calloc_,
        realloc_,
        alignedAlloc,
        free_,
        operatorNew,
        operatorDelete,
        mutexLock,
        mutexWait,
        conditionWait,
        semaphoreWait,
        futexWait,
        sleep_,
        yield,
        poll_,
        fileWrite,
        socketWrite,
        numEvents
    };

    RealtimeGuard();
    ~RealtimeGuard();

    /** While one lives, the guarded thread stands in for another one (the message thread
        changing a setting between two blocks, say) and nothing it does is counted. */
    struct Pause
    {
        Pause() noexcept;
        ~Pause();
        Pause (const Pause&) = delete;
        Pause& operator= (const Pause&) = delete;
    };

    RealtimeGuard (const RealtimeGuard&) = delete;
    RealtimeGuard& operator= (const RealtimeGuard&) = delete;

    /** Every event seen on this thread since the outermost guard was made. */
    std::size_t count() const;
    std::size_t count (Event e) const;

    /** What clean() lets pass. */
    enum class Allow
    {
        nothing,
        /** Locks that were free when taken: JUCE's VST3 host wraps each plug-in's own event
            lists in locks that only the audio thread takes. A lock another thread held is
            still a failure (a mutex wait). */
        uncontendedLocks
    };

    /** Success when nothing (but what `allowed` names) was seen; otherwise a failure naming
        every event and its count. */
    ::testing::AssertionResult clean (Allow allowed = Allow::nothing) const;

    /** The events seen, as "malloc 2, mutex lock 1"; "nothing" when none. */
    std::string report() const;

    /** False in sanitizer builds, where nothing is interposed. */
    static bool available() noexcept;

    static const char* nameOf (Event e) noexcept;
};

} // namespace zarvik::test
