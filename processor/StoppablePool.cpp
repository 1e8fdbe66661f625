#include "processor/StoppablePool.h"

namespace zarvik
{
namespace
{
class PoolJob final : public juce::ThreadPoolJob
{
public:
    explicit PoolJob (std::function<void (const std::function<bool()>&)> j)
        : juce::ThreadPoolJob ("pool job"), job (std::move (j))
    {
    }

    JobStatus runJob() override
    {
        const std::function<bool()> shouldStop = [this] { return shouldExit(); };
        job (shouldStop);
        return jobHasFinished;
    }

private:
    std::function<void (const std::function<bool()>&)> job;
};
} // namespace

StoppablePool::StoppablePool (int numThreads, int firstWait)
    : pool (std::make_unique<juce::ThreadPool> (numThreads)), firstWaitMs (firstWait)
{
}

StoppablePool::~StoppablePool()
{
    stop();
}

void StoppablePool::addJob (std::function<void (const std::function<bool()>& shouldStop)> job)
{
    if (pool != nullptr)
        pool->addJob (new PoolJob (std::move (job)), true);
}

void StoppablePool::stop()
{
    if (pool == nullptr)
        return;
    if (! pool->removeAllJobs (true, firstWaitMs))
        while (! pool->removeAllJobs (true, 1000))
            juce::Logger::writeToLog ("KIV Zuri: waiting for a background job to stop");
    // Only idle threads are left: they leave at once when the pool goes.
    pool.reset();
}

int StoppablePool::getNumJobs() const
{
    return pool != nullptr ? pool->getNumJobs() : 0;
}

} // namespace zarvik
