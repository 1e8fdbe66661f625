/*
 * Holds each value in its own heap atomic, so a pointer from the lookup stays good while set
 * changes the value, until that id is removed.
 */
#include "support/BinderHarness.h"

namespace zarvik::test
{

void TestParams::set (const juce::String& id, float value)
{
    auto& slot = values[id];
    if (slot == nullptr)
        slot = std::make_unique<std::atomic<float>> (value);
    else
        slot->store (value);
}

dsp::RawValueLookup TestParams::lookup()
{
    // The function refers to this store and must not outlive it.
    return [this] (const juce::String& id) -> std::atomic<float>* {
        auto it = values.find (id);
        return it != values.end() ? it->second.get() : nullptr;
    };
}

} // namespace zarvik::test
