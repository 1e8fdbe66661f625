#pragma once

#include "host/HostedWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace zarvik::host
{

/** One meter window of a slot: input level then output level, both in dB. */
using MeterPair = std::pair<float, float>;

/** One of the rack's 16 places for a hosted plug-in, with its routing, its latency-aligned
    dry path and its meters. The record lives as long as the rack. */
struct HostedSlot
{
    static constexpr int meterCapacity = 1024;

    /** The hosted plug-in; changes only under `lock`. */
    std::unique_ptr<juce::AudioPluginInstance> instance;
    /** What `instance` was created from; changes only under `lock`. */
    juce::PluginDescription description;
    /** Taken blocking by the message thread for every instance swap; only ever tried by the audio thread. */
    juce::CriticalSection lock;

    std::atomic<bool> bypassed { false };
    /** For a slot with no anchor and no bus: 0 = before the built-in chain, 1 = after it. */
    std::atomic<int> position { 1 };
    /** Effect index the slot is attached to, or -1. */
    std::atomic<int> anchor { -1 };
    /** With an anchor: runs instead of the effect (true) or right after it (false). */
    std::atomic<bool> replace { false };
    /** An installed plug-in that the audio thread may run; switched under `lock`. */
    std::atomic<bool> ready { false };
    /** Wet share, 0 to 1. */
    std::atomic<float> mix { 1.0f };
    /** Send bus 0 to 7 the slot sits on, or -1. */
    std::atomic<int> bus { -1 };
    /** Processing rank, lower first; message thread only. */
    int order = 0;

    //==============================================================================
    /** Plug-in input channels whose source is set per channel; wider plug-ins take block channel c on input c. */
    static constexpr int routedInputs = 32;
    /** Input source: silence (side-chain inputs nothing feeds). */
    static constexpr std::int8_t fromSilence = -1;
    /** Input source: the mean of the block's first two channels (a mono main input). */
    static constexpr std::int8_t fromFoldDown = -2;
    /** Source of each plug-in input channel: a block channel (0 and up, the last one when the
        block is narrower), `fromFoldDown` or `fromSilence`. Set with the instance, under `lock`. */
    std::array<std::int8_t, routedInputs> inputRoute = straightRoute();
    juce::String lowLatencyNote;
    /** The plug-in's editor in a window of its own, when one was opened; message thread only. */
    std::unique_ptr<HostedWindow> window;

    //==============================================================================
    /** Delays the dry signal by the plug-in's latency so that the wet/dry mix lines up. */
    juce::AudioBuffer<float> dryDelay;
    int dryWritePos = 0;
    /** Latency in samples that `dryDelay` was sized for. */
    int preparedLatency = 0;

    //==============================================================================
    std::array<MeterPair, meterCapacity> meterPairs = filledMeterPairs();
    /** Single producer (audio thread), single consumer (message thread) over `meterPairs`. */
    juce::AbstractFifo meterFifo { meterCapacity };
    double inEnergy = 0.0;
    double outEnergy = 0.0;
    int meterSamples = 0;

    static std::array<std::int8_t, routedInputs> straightRoute() noexcept
    {
        std::array<std::int8_t, routedInputs> route {};
        for (int c = 0; c < routedInputs; ++c)
            route[(size_t) c] = (std::int8_t) c;
        return route;
    }

private:
    static std::array<MeterPair, meterCapacity> filledMeterPairs() noexcept
    {
        std::array<MeterPair, meterCapacity> pairs;
        pairs.fill ({ -120.0f, -120.0f });
        return pairs;
    }
};

} // namespace zarvik::host
