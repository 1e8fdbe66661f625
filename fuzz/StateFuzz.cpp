// Feeds arbitrary bytes to the plug-in's state restore, then saves and restores the result.
#include "processor/ZarvikProcessor.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
zarvik::ZarvikProcessor& processor()
{
    // Built once: constructing a processor per input would leave no time for the inputs.
    static juce::ScopedJuceInitialiser_GUI juceInit;
    static auto p = std::make_unique<zarvik::ZarvikProcessor>();
    return *p;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = processor();
    p.setStateInformation (data, (int) (size > (std::size_t) INT_MAX ? INT_MAX : size));

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    return 0;
}
