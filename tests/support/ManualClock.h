#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace zarvik::test
{

/** A millisecond counter and a queue of delayed calls that move only when a test advances them,
    so that timed behaviour is tested without sleeping. */
class ManualClock
{
public:
    /** Starts above 0, as a real millisecond counter does (0 often means "unset"). */
    explicit ManualClock (juce::uint32 startMs = 1000) : nowMs (startMs) {}

    juce::uint32 now() const noexcept { return nowMs; }

    /** Queues a call for `delayMs` from now. */
    void callAfter (int delayMs, std::function<void()> call);

    /** Moves time on by `ms`, running every call that falls due, in time order. */
    void advance (int ms);

    /** Calls waiting. */
    size_t pending() const noexcept { return queue.size(); }

private:
    struct Due
    {
        juce::uint32 at;
        std::uint64_t order;
        std::function<void()> call;
    };

    juce::uint32 nowMs;
    std::uint64_t nextOrder = 0;
    std::vector<Due> queue;
};

} // namespace zarvik::test
