/*
 * Times one call of checkCompressorHint with a plug-in in each of the rack's slots. The bench
 * installs a stub compressor per slot and writes the level history straight into the host's
 * per-slot records, so no audio has to run first. The timed loop then calls the check with a clock
 * it advances itself, and a separate pass of sorts gives the yardstick for the ratio.
 */
#include <benchmark/benchmark.h>

#include "ai/RackChainHost.h"
#include "params/ParamSpec.h"
#include "presets/CompressorHint.h"
#include "tests/support/ParameterTreeHost.h"
#include "tests/support/QuietProcessor.h"

#include <algorithm>
#include <chrono>

namespace compressor_hint_bench
{

namespace
{
struct BenchCompressor final : zarvik::test::QuietProcessor<juce::AudioPluginInstance>
{
    BenchCompressor()
        : QuietProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true).withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Pro-C 2"; }
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = "Pro-C 2";
        d.pluginFormatName = "Bench";
        d.fileOrIdentifier = "bench:proc2";
        d.numInputChannels = d.numOutputChannels = 2;
    }
};

} // namespace

/** The once-a-second compressor check over 16 inline compressors, each with a full history of
    240 windows that measures engaged (so the history stays full). "ms" is one check (the budget
    is 0.5 ms); "vs_sort" is its cost as a multiple of sorting copies of the 16 histories. */
static void BM_CheckCompressorHintSixteenSlots (benchmark::State& state)
{
    zarvik::test::ParameterTreeHost owner;
    zarvik::ChangeHistory history (owner.tree);
    zarvik::host::HostedRack rack;
    rack.prepare (48000.0, 512, 2);
    zarvik::host::RackChainHost host (rack, owner.tree, history, {});

    std::vector<zarvik::host::MeterPair> levels;
    for (int i = 0; i < 240; ++i)
    {
        // Since 37 and 240 share no factor, the product modulo 240 visits each of 0 to 239 once.
        // The inputs therefore cover -40 to -10.125 in steps of 0.125, in shuffled order, so the
        // sorts below have work to do.
        const float in = -40.0f + (float) ((i * 37) % 240) * 0.125f;
        // Above -20 the output rises half as fast as the input: -10.125 in gives -15.0625 out,
        // while -30 passes unchanged.
        levels.push_back ({ in, in > -20.0f ? in - 0.5f * (in + 20.0f) : in });
    }
    for (int slot = 0; slot < zarvik::host::HostedRack::numSlots; ++slot)
    {
        auto instance = std::make_unique<BenchCompressor>();
        // Taken before the move below, which leaves instance null.
        auto* raw = instance.get();
        juce::PluginDescription description;
        instance->fillInPluginDescription (description);
        rack.installInstance (slot, std::move (instance), description);
        auto& r = host.compressorHintSlots[(size_t) slot];
        r.plugin = "Pro-C 2";
        r.instance = raw;
        r.levels = levels;
    }

    double total = 0.0, now = 1.0e7;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        // Each pass moves the clock on by 1000, one second in milliseconds, so no two checks get
        // the same time.
        benchmark::DoNotOptimize (host.checkCompressorHint (now += 1000.0));
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    const double each = total / (double) state.iterations();
    state.counters["ms"] = each * 1000.0;

    const auto sortStart = std::chrono::steady_clock::now();
    constexpr int sortRounds = 20;
    for (int round = 0; round < sortRounds; ++round)
        for (int slot = 0; slot < zarvik::host::HostedRack::numSlots; ++slot)
        {
            // A fresh copy each time, because sorting in place would hand later rounds data
            // already in order.
            auto copy = levels;
            std::sort (copy.begin(), copy.end());
            benchmark::DoNotOptimize (copy.data());
        }
    const double sorting = std::chrono::duration<double> (std::chrono::steady_clock::now() - sortStart).count() / sortRounds;
    state.counters["vs_sort"] = each / sorting;
    for (int slot = 0; slot < zarvik::host::HostedRack::numSlots; ++slot)
        rack.clearSlot (slot);
}
BENCHMARK (BM_CheckCompressorHintSixteenSlots)->Unit (benchmark::kMicrosecond);

} // namespace compressor_hint_bench
