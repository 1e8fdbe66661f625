#pragma once

#include "dsp/hwcore/ParamBinder.h"

#include <map>
#include <memory>

namespace zarvik::test
{

/** A parameter store standing in for the processor's parameter tree: only ids that were set exist. */
class TestParams
{
public:
    void set (const juce::String& id, float value);
    void remove (const juce::String& id) { values.erase (id); }
    dsp::RawValueLookup lookup();

private:
    std::map<juce::String, std::unique_ptr<std::atomic<float>>> values;
};

/** A chain stand-in for binder pushes: modules by effect index, the send routes and the
    per-position input gains the push sets. */
class TestChain final : public dsp::BinderHost
{
public:
    dsp::DspModule* moduleAt (int effectIndex) noexcept override { return inRange (effectIndex) ? modules[(size_t) effectIndex] : nullptr; }
    std::int32_t routeAt (int effectIndex) const noexcept override { return inRange (effectIndex) ? routes[(size_t) effectIndex] : 0; }
    void setPositionInputGain (int effectIndex, float gain) noexcept override
    {
        if (inRange (effectIndex))
            inputGains[(size_t) effectIndex] = gain;
    }

    std::array<dsp::DspModule*, 75> modules {};
    std::array<std::int32_t, 75> routes {};
    std::array<float, 75> inputGains {};

private:
    static bool inRange (int i) { return i >= 0 && i < 75; }
};

} // namespace zarvik::test
