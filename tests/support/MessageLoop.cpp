#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <memory>

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
// JUCE's own one-message step of its Linux dispatch loop; runDispatchLoopUntil exists only
// when modal loops are allowed, which this project switches off.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace zarvik::test
{

bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        if (done && done())
            return true;
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
       #if JUCE_LINUX || JUCE_BSD
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
       #else
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
       #endif
    }
}

void runMessageLoopFor (int ms)
{
    runMessageLoopUntil (nullptr, ms);
}

bool drainMessages (int timeoutMs)
{
    auto arrived = std::make_shared<bool> (false);
    if (! juce::MessageManager::callAsync ([arrived] { *arrived = true; }))
        return false;
    return runMessageLoopUntil ([arrived] { return *arrived; }, timeoutMs);
}

} // namespace zarvik::test
