#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>
#include <vector>

#include <functional>
#include <memory>

namespace zarvik
{

/** A pool of worker threads that is never torn down under a running job and never kills one.
    Stopping drops queued jobs, asks running ones to stop and waits for them a bounded time; a job
    that is still running then is left to finish on its own thread, which ends with it. Such a
    job must hold shared copies of everything it touches, since its owner is gone. */
class StoppablePool
{
public:
    /** `stopWaitMs` is how long stop() waits for running jobs. */
    explicit StoppablePool (int numThreads, int stopWaitMs = 3000);
    ~StoppablePool();

    /** Queues a job; it is handed a test that turns true once the pool is stopping. */
    void addJob (std::function<void (const std::function<bool()>& shouldStop)> job);

    /** Removes queued jobs, asks running ones to stop and waits for them at most the stop wait.
        Returns true when every thread has ended, false when a job was left running. Idempotent. */
    bool stop();

    /** Jobs queued or running. */
    int getNumJobs() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
    std::vector<std::thread> threads;
    int stopWaitMs;
    bool allEnded = true;
};

} // namespace zarvik
