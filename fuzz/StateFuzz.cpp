// Feeds arbitrary bytes to the plug-in's state restore, then saves what it took. Hosts restore
// on the message thread or on a thread of their own; from another thread the restore posts its
// hosted-slot work to the message thread, so each input takes one of the two ways and the
// message loop then runs until the posted work is done.
#include "processor/ZarvikProcessor.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <thread>

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
// One step of JUCE's Linux dispatch loop (its runDispatchLoopUntil needs modal loops).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace
{
zarvik::ZarvikProcessor& processor()
{
    // Built once, and never torn down: constructing a processor per input would leave no time
    // for the inputs, and JUCE's own shutdown must not race static destruction at exit.
    static auto* juceInit = new juce::ScopedJuceInitialiser_GUI();
    static auto* p = new zarvik::ZarvikProcessor();
    juce::ignoreUnused (juceInit);
    return *p;
}

/** Runs what is waiting on the message queue, up to a bound, so posted restores are fuzzed too. */
void pumpMessages (zarvik::ZarvikProcessor& p)
{
    for (int i = 0; i < 10000; ++i)
    {
       #if JUCE_LINUX || JUCE_BSD
        if (! juce::dispatchNextMessageOnSystemQueue (true) && ! p.getHostedRack().stateLoadGuard.isActive())
            return;
       #else
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        if (! p.getHostedRack().stateLoadGuard.isActive())
            return;
       #endif
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = processor();
    const int length = (int) (size > (std::size_t) INT_MAX ? INT_MAX : size);

    if (size % 2 == 0)
        p.setStateInformation (data, length);
    else
        std::thread ([&p, data, length] { p.setStateInformation (data, length); }).join();
    pumpMessages (p);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    return 0;
}
