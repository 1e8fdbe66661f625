#pragma once

#include "processor/DspModule.h"

namespace zarvik
{

/** Holds a chain position whose module is not built in yet: passes audio through unchanged,
    reports no latency, and answers the name the real module will give. */
class PlaceholderModule final : public dsp::DspModule
{
public:
    /** `moduleName` must outlive the module (a literal or a table entry). */
    explicit PlaceholderModule (const char* moduleName, bool startsBypassed = false) noexcept
        : moduleName (moduleName)
    {
        bypassed = startsBypassed;
    }

    const char* name() const override { return moduleName; }
    void prepare (const juce::dsp::ProcessSpec&) override {}
    void reset() override {}
    void process (juce::AudioBuffer<float>&) override {}

private:
    const char* moduleName;
};

} // namespace zarvik
