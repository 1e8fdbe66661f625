#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace zarvik
{

/** A thread pool that is never torn down under a running job. Stopping asks running jobs to
    stop and waits for them as long as they take: a job must watch its stop test in every long
    wait. JUCE's own pool would kill a thread that does not stop in time, leaving locks held
    and memory half-written inside the host. */
class StoppablePool
{
public:
    /** `firstWaitMs` is how long stop() waits before it starts logging that it still waits. */
    explicit StoppablePool (int numThreads, int firstWaitMs = 3000);
    ~StoppablePool();

    /** Queues a job; it is handed a test that turns true once the pool is stopping. */
    void addJob (std::function<void (const std::function<bool()>& shouldStop)> job);

    /** Removes queued jobs, asks running ones to stop and waits until they have. Idempotent. */
    void stop();

    int getNumJobs() const;

private:
    std::unique_ptr<juce::ThreadPool> pool;
    int firstWaitMs;
};

} // namespace zarvik
