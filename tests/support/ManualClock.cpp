/*
 * Keeps time by hand: callAfter stamps a call with its due time and a running number that settles
 * ties, and advance runs the due ones with the clock set to each call's own time.
 */
#include "support/ManualClock.h"

#include <algorithm>

namespace zarvik::test
{

void ManualClock::callAfter (int delayMs, std::function<void()> call)
{
    queue.push_back ({ nowMs + (juce::uint32) std::max (0, delayMs), nextOrder++, std::move (call) });
}

void ManualClock::advance (int ms)
{
    const auto end = nowMs + (juce::uint32) std::max (0, ms);
    for (;;)
    {
        // Calls may queue further calls, so the earliest is looked for anew each time.
        auto first = std::min_element (queue.begin(), queue.end(), [] (const Due& a, const Due& b)
                                       { return a.at != b.at ? a.at < b.at : a.order < b.order; });
        if (first == queue.end() || first->at > end)
            break;
        // Taken out before it runs, since the call may queue others and so move the vector's
        // storage.
        auto due = std::move (*first);
        queue.erase (first);
        nowMs = std::max (nowMs, due.at);
        due.call();
    }
    nowMs = end;
}

} // namespace zarvik::test
