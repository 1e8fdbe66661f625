#include "processor/StoppablePool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zarvik
{
/** Everything the worker threads use: owned jointly by the pool and its threads, so a thread
    left behind by stop() still has it when its job ends. */
struct StoppablePool::Shared
{
    using Job = std::function<void (const std::function<bool()>&)>;

    std::mutex lock;
    std::condition_variable workOrStop, idle;
    std::deque<Job> queue;
    int running = 0;
    std::atomic<bool> stopping { false };

    void work()
    {
        const std::function<bool()> shouldStop = [this] { return stopping.load(); };
        std::unique_lock<std::mutex> l (lock);
        for (;;)
        {
            workOrStop.wait (l, [this] { return stopping.load() || ! queue.empty(); });
            if (stopping.load())
                return;
            auto job = std::move (queue.front());
            queue.pop_front();
            ++running;
            l.unlock();
            job (shouldStop);
            job = nullptr; // its captures go here, on this thread
            l.lock();
            --running;
            idle.notify_all();
        }
    }
};

StoppablePool::StoppablePool (int numThreads, int waitMs)
    : shared (std::make_shared<Shared>()), stopWaitMs (juce::jmax (0, waitMs))
{
    for (int i = 0; i < juce::jmax (1, numThreads); ++i)
        threads.emplace_back ([s = shared] { s->work(); });
}

StoppablePool::~StoppablePool()
{
    stop();
}

void StoppablePool::addJob (std::function<void (const std::function<bool()>& shouldStop)> job)
{
    {
        const std::lock_guard<std::mutex> l (shared->lock);
        if (shared->stopping.load())
            return;
        shared->queue.push_back (std::move (job));
    }
    shared->workOrStop.notify_one();
}

bool StoppablePool::stop()
{
    if (threads.empty())
        return allEnded; // stopped before: whatever was left running is on its own
    std::deque<Shared::Job> dropped;
    bool finished = false;
    {
        std::unique_lock<std::mutex> l (shared->lock);
        shared->stopping.store (true);
        dropped.swap (shared->queue);
        shared->workOrStop.notify_all();
        finished = shared->idle.wait_for (l, std::chrono::milliseconds (stopWaitMs), [this] { return shared->running == 0; });
    }

    for (auto& t : threads)
    {
        if (! t.joinable())
            continue;
        if (finished)
            t.join();
        else
            t.detach(); // its job ends on its own; the thread holds the shared state until then
    }
    threads.clear();
    allEnded = finished;
    if (! finished)
        juce::Logger::writeToLog ("KIV Zuri: a background job did not stop in time and was left to finish on its own");
    return finished;
}

int StoppablePool::getNumJobs() const
{
    const std::lock_guard<std::mutex> l (shared->lock);
    return (int) shared->queue.size() + shared->running;
}

} // namespace zarvik
