// Feeds arbitrary bytes to the plug-in's state restore, then saves what it took.
#include "processor/ZarvikProcessor.h"

#include <climits>
#include <cstddef>
#include <cstdint>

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
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = processor();
    p.setStateInformation (data, (int) (size > (std::size_t) INT_MAX ? INT_MAX : size));

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    return 0;
}
