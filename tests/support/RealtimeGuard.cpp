/*
 * Counts what a watched thread does that could block or allocate, by defining the C library's
 * functions and the global operator new and delete inside the test executable. An interposed call
 * hands its event to noteEvent, which counts it only while a guard is armed and no Pause lives on
 * that thread; the work then goes on to the real function. Counters, depths and the trap setting
 * are thread-local, so a guard must be made, queried and destroyed on the thread it watches. Where
 * ZURI_RT_GUARD is 0 the interposers are left out and the counts stay at zero.
 */
#include "support/RealtimeGuard.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// The sanitizers replace the allocator and intercept the same functions; two interposers of
// one function in one executable would fight, so a sanitizer build has no guard.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
 #define ZURI_RT_GUARD 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define ZURI_RT_GUARD 0
 #endif
#endif
#if ! defined(ZURI_RT_GUARD)
 #if defined(__linux__) && defined(__GLIBC__)
  // glibc is required, not just Linux, because the allocator interposers forward to its __libc_
  // entry points.
  #define ZURI_RT_GUARD 1
 #else
  // The class still compiles here, but nothing calls noteEvent; tests can ask available() before
  // they rely on a count.
  #define ZURI_RT_GUARD 0
 #endif
#endif

#if ZURI_RT_GUARD
 #include <dlfcn.h>
 #include <linux/futex.h>
 #include <poll.h>
 #include <pthread.h>
 #include <sched.h>
 #include <semaphore.h>
 #include <sys/epoll.h>
 #include <sys/select.h>
 #include <sys/socket.h>
 #include <sys/syscall.h>
 #include <sys/uio.h>
 #include <time.h>
 #include <unistd.h>

 #include <atomic>
 #include <cstdarg>
 #include <cstdio>
#endif

namespace zarvik::test
{
namespace
{
using Event = RealtimeGuard::Event;

// Plain thread-locals of the executable: static TLS, reachable from inside malloc without
// allocating or calling anything.
[[gnu::tls_model ("initial-exec")]] thread_local int armedDepth = 0;
// A depth, not a flag, so that pauses nest: the Pause inside report() may end while a caller's own
// Pause still has to hold.
[[gnu::tls_model ("initial-exec")]] thread_local int pausedDepth = 0;
[[gnu::tls_model ("initial-exec")]] thread_local int trapOnEvent = 0;
[[gnu::tls_model ("initial-exec")]] thread_local std::size_t eventCounts[RealtimeGuard::numEvents] {};
} // namespace

RealtimeGuard::Pause::Pause() noexcept { ++pausedDepth; }
RealtimeGuard::Pause::~Pause() { --pausedDepth; }

/** Called by every interposer; does nothing unless a guard is armed on this thread. */
inline void noteEvent (Event e) noexcept
{
    if (armedDepth > 0 && pausedDepth == 0)
    {
        // Counted before the trap, so a debugger stopped here already sees the event in
        // eventCounts. Level 1 traps on any event, level 2 on any but mutexLock; other values only
        // count.
        ++eventCounts[e];
        if (trapOnEvent == 1 || (trapOnEvent == 2 && e != RealtimeGuard::mutexLock))
            __builtin_trap();
    }
}

//==============================================================================
RealtimeGuard::RealtimeGuard()
{
    // Only the outermost guard resets the counts and reads the trap setting. With two nested
    // guards the depth goes 0, 1, 2, and the inner one goes on adding to the counts the outer one
    // began.
    if (armedDepth == 0)
    {
        for (auto& c : eventCounts)
            c = 0;
        const char* trap = std::getenv ("ZURI_RT_GUARD_TRAP");
        trapOnEvent = trap != nullptr ? std::atoi (trap) : 0;
    }
    // Arming comes last, so that the constructor's own library calls are not counted by the
    // outermost guard.
    ++armedDepth;
}

RealtimeGuard::~RealtimeGuard()
{
    // The counts are left as they are; they are cleared when the next outermost guard is made on
    // this thread.
    --armedDepth;
}

std::size_t RealtimeGuard::count() const
{
    std::size_t total = 0;
    for (auto c : eventCounts)
        total += c;
    return total;
}

std::size_t RealtimeGuard::count (Event e) const
{
    // The unsigned cast turns a negative value into a huge one, so a single comparison rejects
    // both ends of the range, numEvents included.
    return (unsigned) e < (unsigned) numEvents ? eventCounts[e] : 0;
}

std::string RealtimeGuard::report() const
{
    // Building the text allocates, which would change the counts while they are being read.
    // Declared first, the pause is destroyed last and so also covers the release of `text`.
    const Pause pause;
    std::string text;
    for (int e = 0; e < numEvents; ++e)
    {
        if (eventCounts[e] == 0)
            continue;
        if (! text.empty())
            text += ", ";
        text += nameOf ((Event) e);
        text += ' ';
        text += std::to_string (eventCounts[e]);
    }
    return text.empty() ? std::string ("nothing") : text;
}

::testing::AssertionResult RealtimeGuard::clean (Allow allowed) const
{
    // Worked example with uncontendedLocks: three free locks give tolerated 3 and count() 3, a
    // success. One malloc more makes count() 4, and the result is a failure whose report names the
    // locks too.
    const std::size_t tolerated = allowed == Allow::uncontendedLocks ? count (mutexLock) : 0;
    if (count() == tolerated)
        return ::testing::AssertionSuccess();
    // Composing the failure message allocates, and that must not show up as the guarded code's
    // doing.
    const Pause pause;
    return ::testing::AssertionFailure() << "the guarded thread did what the audio thread must not: " << report();
}

bool RealtimeGuard::available() noexcept
{
    return ZURI_RT_GUARD != 0;
}

const char* RealtimeGuard::nameOf (Event e) noexcept
{
    // There is no default label, so a compiler that warns about unhandled enumerators points at a
    // new event that has no name yet. numEvents and out-of-range values fall through to the "?"
    // below.
    switch (e)
    {
        case malloc_:        return "malloc";
        case calloc_:        return "calloc";
        case realloc_:       return "realloc";
        case alignedAlloc:   return "aligned allocation";
        case free_:          return "free";
        case operatorNew:    return "operator new";
        case operatorDelete: return "operator delete";
        case mutexLock:      return "mutex lock";
        case mutexWait:      return "mutex wait";
        case conditionWait:  return "condition-variable wait";
        case semaphoreWait:  return "semaphore wait";
        case futexWait:      return "futex wait";
        case sleep_:         return "sleep";
        case yield:          return "yield";
        case poll_:          return "poll";
        case fileWrite:      return "file write";
        case socketWrite:    return "socket write";
        case numEvents:      break;
    }
    return "?";
}

} // namespace zarvik::test

#if ZURI_RT_GUARD
//==============================================================================
// The interposers. Each notes its event and forwards to the C library: the allocator through
// glibc's own entry points, everything else through the next definition after this executable.
extern "C"
{
// glibc exports these, but its public headers don't declare them. They need no symbol lookup,
// which matters because dlsym may itself allocate: a malloc that had to call dlsym first could
// recurse.
void* __libc_malloc (std::size_t) noexcept;
void* __libc_calloc (std::size_t, std::size_t) noexcept;
void* __libc_realloc (void*, std::size_t) noexcept;
void* __libc_memalign (std::size_t, std::size_t) noexcept;
void __libc_free (void*) noexcept;
}

namespace
{
using zarvik::test::noteEvent;
using E = zarvik::test::RealtimeGuard;

/** The next definition of `name` after this executable, looked up once. No function-local
    static: its guard could itself wait on a futex and come back here. */
template <typename Fn>
Fn next (std::atomic<void*>& cache, const char* name) noexcept
{
    // Relaxed order is enough: threads that race here look up the same symbol and store the same
    // pointer, and nothing else is published through it.
    void* f = cache.load (std::memory_order_relaxed);
    if (f == nullptr)
    {
        // RTLD_NEXT skips this executable. A plain lookup by name would find the interposer again,
        // and it would call itself without end.
        f = dlsym (RTLD_NEXT, name);
        cache.store (f, std::memory_order_relaxed);
    }
    return reinterpret_cast<Fn> (f);
}

// ZURI_NEXT (poll) becomes next<decltype (&::poll)> (poll_next, "poll"), so the pointer takes its
// type from the system header's declaration.
#define ZURI_NEXT(fn) next<decltype (&::fn)> (fn##_next, #fn)
// Constant initialisation makes each cache a valid null before any dynamic initialiser runs, so
// interposers can be called during early start-up.
#define ZURI_DECLARE_NEXT(fn) std::atomic<void*> fn##_next { nullptr };

// Each ZURI_NEXT use needs its cache declared here. pthread_mutex_trylock has one but no
// interposer: it only serves pthread_mutex_lock, and a trylock made directly by the watched code
// is not counted.
ZURI_DECLARE_NEXT (pthread_mutex_lock)
ZURI_DECLARE_NEXT (pthread_mutex_trylock)
ZURI_DECLARE_NEXT (pthread_mutex_timedlock)
ZURI_DECLARE_NEXT (pthread_mutex_clocklock)
ZURI_DECLARE_NEXT (pthread_rwlock_rdlock)
ZURI_DECLARE_NEXT (pthread_rwlock_wrlock)
ZURI_DECLARE_NEXT (pthread_spin_lock)
ZURI_DECLARE_NEXT (pthread_cond_wait)
ZURI_DECLARE_NEXT (pthread_cond_timedwait)
ZURI_DECLARE_NEXT (pthread_cond_clockwait)
ZURI_DECLARE_NEXT (sem_wait)
ZURI_DECLARE_NEXT (sem_timedwait)
ZURI_DECLARE_NEXT (sem_clockwait)
ZURI_DECLARE_NEXT (syscall)
ZURI_DECLARE_NEXT (nanosleep)
ZURI_DECLARE_NEXT (clock_nanosleep)
ZURI_DECLARE_NEXT (usleep)
ZURI_DECLARE_NEXT (sleep)
ZURI_DECLARE_NEXT (sched_yield)
ZURI_DECLARE_NEXT (poll)
ZURI_DECLARE_NEXT (ppoll)
ZURI_DECLARE_NEXT (select)
ZURI_DECLARE_NEXT (epoll_wait)
ZURI_DECLARE_NEXT (write)
ZURI_DECLARE_NEXT (writev)
ZURI_DECLARE_NEXT (pwrite)
ZURI_DECLARE_NEXT (pwrite64)
ZURI_DECLARE_NEXT (fwrite)
ZURI_DECLARE_NEXT (send)
ZURI_DECLARE_NEXT (sendto)
ZURI_DECLARE_NEXT (sendmsg)

void* newOrThrow (std::size_t size)
{
    noteEvent (E::operatorNew);
    // Going straight to __libc_malloc keeps one `new` from being counted a second time as malloc.
    // Size 0 becomes 1 because operator new must give a non-null pointer even then, while malloc
    // (0) may return null.
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void deleteNoted (void* p) noexcept
{
    // Deleting null releases nothing, so it is not an event.
    if (p != nullptr)
        noteEvent (E::operatorDelete);
    __libc_free (p);
}

bool isFutexWait (long op) noexcept
{
    // The mask strips the private and realtime-clock flags from the operation, so
    // FUTEX_WAIT_PRIVATE (128) becomes FUTEX_WAIT (0) and matches. Wake operations don't sleep and
    // answer false.
    switch ((int) op & FUTEX_CMD_MASK)
    {
        case FUTEX_WAIT:
        case FUTEX_WAIT_BITSET:
        case FUTEX_LOCK_PI:
        case FUTEX_LOCK_PI2:
        case FUTEX_WAIT_REQUEUE_PI:
            return true;
        default:
            return false;
    }
}
} // namespace

// C linkage gives these the exact names that callers link against. The dynamic linker looks in the
// executable first, so calls from shared libraries are bound to them as well.
extern "C"
{
void* malloc (std::size_t size) noexcept
{
    noteEvent (E::malloc_);
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteEvent (E::calloc_);
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size) noexcept
{
    noteEvent (E::realloc_);
    return __libc_realloc (p, size);
}

void free (void* p) noexcept
{
    // Freeing null does nothing in C, so it is not counted.
    if (p != nullptr)
        noteEvent (E::free_);
    __libc_free (p);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    noteEvent (E::alignedAlloc);
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    noteEvent (E::alignedAlloc);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size) noexcept
{
    noteEvent (E::alignedAlloc);
    // These are POSIX's rules: a power of two, at least the size of a pointer. 16 & 15 is 0 and
    // passes; 24 & 23 is 16 and gives EINVAL. The attempt has been counted by then either way.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    // Failure is reported by the return value, and *out is written on success alone.
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

//==============================================================================
int pthread_mutex_lock (pthread_mutex_t* m) noexcept
{
    // A lock taken at the first try did not wait; one that another thread holds does.
    const int tried = ZURI_NEXT (pthread_mutex_trylock) (m);
    // The trylock already owns the mutex, so calling the real lock as well would deadlock, or
    // leave a recursive mutex locked once too often.
    if (tried == 0)
    {
        noteEvent (E::mutexLock);
        return 0;
    }
    // EBUSY means the mutex is held. The event is noted before the blocking call, so that a trap
    // stops the thread before it goes to sleep.
    noteEvent (tried == EBUSY ? E::mutexWait : E::mutexLock);
    return ZURI_NEXT (pthread_mutex_lock) (m);
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t) noexcept
{
    // Noted as a wait without trying the lock first, so a timed lock fails clean() even under
    // uncontendedLocks.
    noteEvent (E::mutexWait);
    return ZURI_NEXT (pthread_mutex_timedlock) (m, t);
}

int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t c, const struct timespec* t) noexcept
{
    noteEvent (E::mutexWait);
    return ZURI_NEXT (pthread_mutex_clocklock) (m, c, t);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
{
    noteEvent (E::mutexLock);
    return ZURI_NEXT (pthread_rwlock_rdlock) (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
{
    noteEvent (E::mutexLock);
    return ZURI_NEXT (pthread_rwlock_wrlock) (l);
}

int pthread_spin_lock (pthread_spinlock_t* l) noexcept
{
    noteEvent (E::mutexLock);
    return ZURI_NEXT (pthread_spin_lock) (l);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    // Noted whether or not the thread ends up sleeping for long. Functions that are cancellation
    // points, like this one, carry no noexcept, since glibc cancels a thread by unwinding through
    // them.
    noteEvent (E::conditionWait);
    return ZURI_NEXT (pthread_cond_wait) (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    noteEvent (E::conditionWait);
    return ZURI_NEXT (pthread_cond_timedwait) (c, m, t);
}

int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const struct timespec* t)
{
    noteEvent (E::conditionWait);
    return ZURI_NEXT (pthread_cond_clockwait) (c, m, clock, t);
}

//==============================================================================
int sem_wait (sem_t* s)
{
    noteEvent (E::semaphoreWait);
    return ZURI_NEXT (sem_wait) (s);
}

int sem_timedwait (sem_t* s, const struct timespec* t)
{
    noteEvent (E::semaphoreWait);
    return ZURI_NEXT (sem_timedwait) (s, t);
}

int sem_clockwait (sem_t* s, clockid_t c, const struct timespec* t)
{
    noteEvent (E::semaphoreWait);
    return ZURI_NEXT (sem_clockwait) (s, c, t);
}

long syscall (long number, ...) noexcept
{
    va_list args;
    va_start (args, number);
    long a[6];
    for (auto& x : a)
        x = va_arg (args, long);
    va_end (args);

    // The futex operation is the call's second argument, hence a[1]. Other system calls, and futex
    // wakes, are forwarded uncounted.
    if (number == SYS_futex && isFutexWait (a[1]))
        noteEvent (E::futexWait);
    return ZURI_NEXT (syscall) (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int nanosleep (const struct timespec* t, struct timespec* rest)
{
    noteEvent (E::sleep_);
    return ZURI_NEXT (nanosleep) (t, rest);
}

int clock_nanosleep (clockid_t c, int flags, const struct timespec* t, struct timespec* rest)
{
    noteEvent (E::sleep_);
    return ZURI_NEXT (clock_nanosleep) (c, flags, t, rest);
}

int usleep (useconds_t us)
{
    noteEvent (E::sleep_);
    return ZURI_NEXT (usleep) (us);
}

unsigned int sleep (unsigned int seconds)
{
    noteEvent (E::sleep_);
    return ZURI_NEXT (sleep) (seconds);
}

int sched_yield() noexcept
{
    noteEvent (E::yield);
    return ZURI_NEXT (sched_yield)();
}

int poll (struct pollfd* fds, nfds_t n, int timeout)
{
    // Counted even with a timeout of 0, when the call returns at once.
    noteEvent (E::poll_);
    return ZURI_NEXT (poll) (fds, n, timeout);
}

int ppoll (struct pollfd* fds, nfds_t n, const struct timespec* t, const sigset_t* mask)
{
    noteEvent (E::poll_);
    return ZURI_NEXT (ppoll) (fds, n, t, mask);
}

int select (int n, fd_set* r, fd_set* w, fd_set* x, struct timeval* t)
{
    noteEvent (E::poll_);
    return ZURI_NEXT (select) (n, r, w, x, t);
}

int epoll_wait (int fd, struct epoll_event* events, int maximum, int timeout)
{
    noteEvent (E::poll_);
    return ZURI_NEXT (epoll_wait) (fd, events, maximum, timeout);
}

//==============================================================================
ssize_t write (int fd, const void* data, std::size_t size)
{
    noteEvent (E::fileWrite);
    return ZURI_NEXT (write) (fd, data, size);
}

ssize_t writev (int fd, const struct iovec* v, int n)
{
    noteEvent (E::fileWrite);
    return ZURI_NEXT (writev) (fd, v, n);
}

ssize_t pwrite (int fd, const void* data, std::size_t size, off_t offset)
{
    noteEvent (E::fileWrite);
    return ZURI_NEXT (pwrite) (fd, data, size, offset);
}

ssize_t pwrite64 (int fd, const void* data, std::size_t size, off64_t offset)
{
    noteEvent (E::fileWrite);
    return ZURI_NEXT (pwrite64) (fd, data, size, offset);
}

std::size_t fwrite (const void* data, std::size_t size, std::size_t n, FILE* f)
{
    // One event per call, even when the data only reaches the stream's buffer.
    noteEvent (E::fileWrite);
    return ZURI_NEXT (fwrite) (data, size, n, f);
}

ssize_t send (int fd, const void* data, std::size_t size, int flags)
{
    noteEvent (E::socketWrite);
    return ZURI_NEXT (send) (fd, data, size, flags);
}

ssize_t sendto (int fd, const void* data, std::size_t size, int flags, const struct sockaddr* to, socklen_t length)
{
    noteEvent (E::socketWrite);
    return ZURI_NEXT (sendto) (fd, data, size, flags, to, length);
}

ssize_t sendmsg (int fd, const struct msghdr* message, int flags)
{
    noteEvent (E::socketWrite);
    return ZURI_NEXT (sendmsg) (fd, message, flags);
}
} // extern "C"

//==============================================================================
void* operator new (std::size_t size) { return newOrThrow (size); }
void* operator new[] (std::size_t size) { return newOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // As in newOrThrow, but failure comes back as null because this form may not throw.
    noteEvent (E::operatorNew);
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteEvent (E::operatorNew);
    return __libc_malloc (size == 0 ? 1 : size);
}
// Replaced together with operator new: memory that came from __libc_malloc has to go back through
// __libc_free.
void operator delete (void* p) noexcept { deleteNoted (p); }
void operator delete[] (void* p) noexcept { deleteNoted (p); }
// The size is ignored, as the allocator keeps track of it; without this form, sized deletes would
// depend on the library's default to reach the one above.
void operator delete (void* p, std::size_t) noexcept { deleteNoted (p); }
void operator delete[] (void* p, std::size_t) noexcept { deleteNoted (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { deleteNoted (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { deleteNoted (p); }
#endif
