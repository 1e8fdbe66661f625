/*
 * Checks how a pool of background jobs shuts down. Each job is handed a predicate that turns true
 * once it should stop, and stop() reports whether the running work ended within the bound given in
 * milliseconds as the second constructor argument. Every test first waits until its job is known
 * to be running, because a job still in the queue would simply be dropped and the wait would prove
 * nothing.
 */
#include <gtest/gtest.h>

#include "processor/StoppablePool.h"

#include <atomic>
#include <memory>
#include <thread>

using zarvik::StoppablePool;

TEST (StoppablePool, StopWaitsItsBoundThenLeavesAStuckJobToFinishAlone)
{
    // The job ignores the stop request until the test releases it, long after the 50 ms bound.
    auto started = std::make_shared<std::atomic<bool>> (false);
    auto release = std::make_shared<std::atomic<bool>> (false);
    auto finished = std::make_shared<std::atomic<bool>> (false);
    double waited = 0.0;
    {
        StoppablePool pool (1, 50);
        // The flags are captured by value as shared pointers because this job goes on reading them
        // after the pool's scope has closed.
        pool.addJob ([started, release, finished] (const std::function<bool()>&)
        {
            started->store (true);
            while (! release->load())
                std::this_thread::yield();
            finished->store (true);
        });
        while (! started->load())
            std::this_thread::yield();
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE (pool.stop());
        waited = juce::Time::getMillisecondCounterHiRes() - t0;
    } // destroyed here, with the job still running
    // Only the stop() call is timed, not the destructor. The floor of 45 leaves some room for
    // timer rounding below 50, and the ceiling shows that stop() gave up on the job.
    EXPECT_GE (waited, 45.0);
    EXPECT_LT (waited, 1000.0);
    EXPECT_FALSE (finished->load());

    // The job was neither killed nor cut short: released, it runs to its end on its own thread.
    release->store (true);
    const auto t1 = juce::Time::getMillisecondCounterHiRes();
    while (! finished->load() && juce::Time::getMillisecondCounterHiRes() - t1 < 5000.0)
        std::this_thread::yield();
    EXPECT_TRUE (finished->load());
}

TEST (StoppablePool, StopWaitsForAJobThatStopsWhenAsked)
{
    auto finished = std::make_shared<std::atomic<bool>> (false);
    std::atomic<bool> started { false };
    // The 5000 ms is a ceiling, not a delay: the job returns as soon as its predicate turns true.
    StoppablePool pool (1, 5000);
    pool.addJob ([&started, finished] (const std::function<bool()>& shouldStop)
    {
        started.store (true);
        while (! shouldStop())
            std::this_thread::yield();
        finished->store (true);
    });
    while (! started.load())
        std::this_thread::yield();
    EXPECT_TRUE (pool.stop());
    EXPECT_TRUE (finished->load());
}

TEST (StoppablePool, QueuedJobsAreDroppedAndStopIsIdempotent)
{
    std::atomic<int> runs { 0 };
    StoppablePool pool (1);
    std::atomic<bool> release { false };
    pool.addJob ([&] (const std::function<bool()>& shouldStop)
    {
        ++runs;
        // This job holds the pool's single thread, so the five added next can only wait in the
        // queue.
        while (! shouldStop() && ! release.load())
            juce::Thread::sleep (1);
    });
    for (int i = 0; i < 5; ++i)
        pool.addJob ([&] (const std::function<bool()>&) { ++runs; });
    while (runs.load() == 0)
        juce::Thread::sleep (1);
    pool.stop();
    pool.stop();
    // Only the first job counted itself; the five queued ones were discarded, otherwise this would
    // read up to 6.
    EXPECT_EQ (runs.load(), 1);
    EXPECT_EQ (pool.getNumJobs(), 0);
    pool.addJob ([&] (const std::function<bool()>&) { ++runs; }); // a stopped pool takes nothing
    EXPECT_EQ (runs.load(), 1);
}
