#pragma once

#include "params/ParamSpec.h"
#include "processor/ZarvikProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

namespace zarvik::test
{

/** A clock that tests move by hand, for the processor's guards. */
inline std::atomic<std::uint32_t>& fakeNowMs()
{
    static std::atomic<std::uint32_t> now { 1000 };
    return now;
}

inline std::uint32_t fakeClock() noexcept { return fakeNowMs().load(); }

/** A local model runtime that reports ready without asking anything: lets the agent run. */
class ReadyLocalModel final : public ai::LocalModel
{
public:
    ReadyLocalModel() { ready.store (true); }
};

/** Sets a parameter of the processor from a plain value. */
inline void setParam (ZarvikProcessor& p, const char* id, float plain)
{
    auto* param = p.getState().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

/** Switches every built-in module off through its parameters, the output limiter included,
    so that only what a test switches on shapes the sound. */
inline void switchAllModulesOff (ZarvikProcessor& p)
{
    for (const auto& module : moduleInfos())
        if (module.enableParam != nullptr)
            setParam (p, module.enableParam, 0.0f);
    setParam (p, "fx_limiter_bypass", 1.0f);
}

/** Runs `in` through processBlock in host blocks of `hostBlock` samples. */
inline juce::AudioBuffer<float> render (ZarvikProcessor& p, const juce::AudioBuffer<float>& in, int hostBlock)
{
    juce::AudioBuffer<float> out (in);
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += hostBlock)
    {
        const int n = juce::jmin (hostBlock, out.getNumSamples() - start);
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        p.processBlock (view, midi);
    }
    return out;
}

/** `in` delayed by `delay` samples and scaled. */
inline juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& in, int delay, float gain = 1.0f)
{
    juce::AudioBuffer<float> out (in.getNumChannels(), in.getNumSamples());
    out.clear();
    for (int ch = 0; ch < in.getNumChannels(); ++ch)
        out.addFrom (ch, delay, in, ch, 0, in.getNumSamples() - delay, gain);
    return out;
}

} // namespace zarvik::test
