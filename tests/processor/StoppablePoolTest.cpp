#include <gtest/gtest.h>

#include "processor/StoppablePool.h"

#include <atomic>
#include <memory>

using zarvik::StoppablePool;

TEST (StoppablePool, StopWaitsForARunningJobInsteadOfKillingIt)
{
    // The job ignores the stop request for 300 ms, far beyond the first wait of 20 ms.
    auto started = std::make_shared<std::atomic<bool>> (false);
    auto finished = std::make_shared<std::atomic<bool>> (false);
    {
        StoppablePool pool (1, 20);
        pool.addJob ([started, finished] (const std::function<bool()>& shouldStop)
        {
            started->store (true);
            while (! shouldStop())
                juce::Thread::sleep (2);
            juce::Thread::sleep (300);
            finished->store (true);
        });
        while (! started->load())
            juce::Thread::sleep (1);
    } // destroyed here, with the job still running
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
        while (! shouldStop() && ! release.load())
            juce::Thread::sleep (1);
    });
    for (int i = 0; i < 5; ++i)
        pool.addJob ([&] (const std::function<bool()>&) { ++runs; });
    while (runs.load() == 0)
        juce::Thread::sleep (1);
    pool.stop();
    pool.stop();
    EXPECT_EQ (runs.load(), 1);
    EXPECT_EQ (pool.getNumJobs(), 0);
    pool.addJob ([&] (const std::function<bool()>&) { ++runs; }); // a stopped pool takes nothing
    EXPECT_EQ (runs.load(), 1);
}
