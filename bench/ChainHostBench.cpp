#include <benchmark/benchmark.h>

#include "ai/RackChainHost.h"
#include "params/ParamSpec.h"
#include "tests/support/QuietProcessor.h"

#include <chrono>

namespace chain_host_bench
{

namespace
{
/** A control of fifty named steps whose texts follow only its own value, the costly kind for
    the option scan: every sampled position is set, read and set back. */
class ValueTextControl final : public juce::HostedAudioProcessorParameter
{
public:
    explicit ValueTextControl (int i) : id ("p" + juce::String (i)), name ("Control " + juce::String (i)) {}

    juce::String getParameterID() const override { return id; }
    float getValue() const override { return value; }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximum) const override { return name.substring (0, maximum); }
    juce::String getLabel() const override { return {}; }
    juce::String getText (float, int) const override { return "Step " + juce::String (juce::roundToInt (value * 49.0f) + 1); }
    float getValueForText (const juce::String&) const override { return 0.0f; }
    int getNumSteps() const override { return 50; }

private:
    juce::String id, name;
    float value = 0.37f;
};

struct HundredControls final : zarvik::test::QuietProcessor<juce::AudioPluginInstance>
{
    HundredControls()
        : QuietProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true).withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        for (int i = 0; i < 100; ++i)
            addHostedParameter (std::make_unique<ValueTextControl> (i));
    }

    const juce::String getName() const override { return "Hundred"; }
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = "Hundred";
        d.pluginFormatName = "Bench";
        d.fileOrIdentifier = "bench:hundred";
        d.numInputChannels = d.numOutputChannels = 2;
    }
};

struct TreeOwner final : zarvik::test::QuietProcessor<>
{
    TreeOwner() : tree (*this, nullptr, "ZarvikState", zarvik::createParameterLayout()) {}

    juce::AudioProcessorValueTreeState tree;
};

double secondsOf (const std::function<void()>& work, int repeats)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / repeats;
}
} // namespace

/** list_params over a 100-control plug-in. "ms" is one listing (the budget is 200 ms); "vs_read"
    is its cost as a multiple of the rack's own plain read of every control's text and range. */
static void BM_ListParamsHundredControls (benchmark::State& state)
{
    TreeOwner owner;
    zarvik::ChangeHistory history (owner.tree);
    zarvik::host::HostedRack rack;
    rack.prepare (48000.0, 512, 2);
    auto instance = std::make_unique<HundredControls>();
    juce::PluginDescription description;
    instance->fillInPluginDescription (description);
    rack.installInstance (0, std::move (instance), description);
    zarvik::host::RackChainHost host (rack, owner.tree, history, {});

    double total = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (host.listParams ("slot:0", {}));
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    const double each = total / (double) state.iterations();
    state.counters["ms"] = each * 1000.0;
    state.counters["vs_read"] = each / secondsOf ([&rack] { benchmark::DoNotOptimize (rack.paramsToJson (0, {})); }, 5);
    rack.clearSlot (0);
}
BENCHMARK (BM_ListParamsHundredControls)->Unit (benchmark::kMillisecond);

/** One hosted set_param by text on a 100-control plug-in whose texts follow only its own value:
    every probed position is set, read and set back. "ms" is one set (the budget is 20 ms);
    "vs_read" is its cost as a multiple of the rack's plain read of every control. */
static void BM_SetHostedParamHundredControls (benchmark::State& state)
{
    TreeOwner owner;
    zarvik::ChangeHistory history (owner.tree);
    zarvik::host::HostedRack rack;
    rack.prepare (48000.0, 512, 2);
    auto instance = std::make_unique<HundredControls>();
    juce::PluginDescription description;
    instance->fillInPluginDescription (description);
    rack.installInstance (0, std::move (instance), description);
    zarvik::host::RackChainHost host (rack, owner.tree, history, {});
    host.beginTurn ("bench");

    double total = 0.0;
    int round = 0;
    for (auto _ : state)
    {
        // A number no step shows walks the whole ladder down to the nearest-number match.
        const juce::String value = (++round % 2) == 0 ? "Step 33" : "Step 99";
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (host.setHostedParam (0, "Control 57", value));
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    const double each = total / (double) state.iterations();
    state.counters["ms"] = each * 1000.0;
    state.counters["vs_read"] = each / secondsOf ([&rack] { benchmark::DoNotOptimize (rack.paramsToJson (0, {})); }, 5);
    host.endTurn ("done");
    rack.clearSlot (0);
}
BENCHMARK (BM_SetHostedParamHundredControls)->Unit (benchmark::kMillisecond);

} // namespace chain_host_bench
