#include <benchmark/benchmark.h>

#include "params/ParamSpec.h"
#include "processor/EffectKeys.h"
#include "processor/ZarvikProcessor.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace chain_bench
{

namespace
{
constexpr double rate = 48000.0;

void setParam (zarvik::ZarvikProcessor& p, const char* id, float plain)
{
    if (auto* param = p.getState().getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

/** A vocal-like test block: a 220 Hz harmonic tone with a slow vibrato. */
juce::AudioBuffer<float> vocalBlock (int n)
{
    juce::AudioBuffer<float> b (2, n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double f = 220.0 * (1.0 + 0.01 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.0 * i / rate));
        phase += 2.0 * juce::MathConstants<double>::pi * f / rate;
        float x = 0.0f;
        for (int h = 1; h <= 6; ++h)
            x += 0.3f / (float) h * (float) std::sin (h * phase);
        b.setSample (0, i, x);
        b.setSample (1, i, 0.8f * x);
    }
    return b;
}

enum class Rack
{
    typical,  // a vocal chain: gate, compressors, preamp, equalisers, de-esser, air, limiter, reverb on a send
    everything
};

std::unique_ptr<zarvik::ZarvikProcessor> makeRack (Rack rack, int block)
{
    auto p = std::make_unique<zarvik::ZarvikProcessor>();
    for (const auto& module : zarvik::moduleInfos())
        if (module.enableParam != nullptr)
            setParam (*p, module.enableParam, 0.0f);
    if (rack == Rack::everything)
    {
        for (const auto& module : zarvik::moduleInfos())
            if (module.enableParam != nullptr)
                setParam (*p, module.enableParam, 1.0f);
        setParam (*p, "fx_gate_suppression", 40.0f);
    }
    else
    {
        for (auto* id : { "gate_on", "comp_on", "comp2_on", "pre1073_on", "eqp1a_on", "curve_on", "tdeess_on", "tair_on", "verb224_on" })
            setParam (*p, id, 1.0f);
        setParam (*p, "send1_level", -6.0f);
        p->getChain().sendRoutes[(size_t) zarvik::effectKeyIndex ("verb224")] = 1;
    }
    setParam (*p, "fx_limiter_bypass", 0.0f);
    p->prepareToPlay (rate, block);

    // Let the convolution hand over its shaped impulse before timing starts.
    // Each warm-up block is the voice afresh: fed its own output again, a unit with gain above
    // unity would leave its state ringing with levels far past any signal.
    const auto warm = vocalBlock (block);
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    for (int i = 0; i < 40; ++i)
    {
        buffer.makeCopyOf (warm, true);
        p->processBlock (buffer, midi);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return p;
}

/** processBlock of a rack at 48 kHz stereo; "rt_factor" is audio seconds per CPU second. */
void processBlockRack (benchmark::State& state, Rack rack)
{
    const int block = (int) state.range (0);
    auto processor = makeRack (rack, block);
    const auto source = vocalBlock (block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["rt_factor"] = benchmark::Counter ((double) block / rate * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void typicalChain (benchmark::State& state) { processBlockRack (state, Rack::typical); }
void everyModuleOn (benchmark::State& state) { processBlockRack (state, Rack::everything); }

/** Cost of one module alone in the chain: everything else off, the module's own switch on.
    The counter "rt_factor" of the row is that module's real-time factor at blocks of 512. */
void singleModule (benchmark::State& state)
{
    const auto& modules = zarvik::moduleInfos();
    const auto& module = modules[(size_t) state.range (0)];
    constexpr int block = 512;
    auto p = std::make_unique<zarvik::ZarvikProcessor>();
    for (const auto& m : modules)
        if (m.enableParam != nullptr)
            setParam (*p, m.enableParam, 0.0f);
    setParam (*p, "fx_limiter_bypass", juce::String (module.id) == "limiter" ? 0.0f : 1.0f);
    if (module.enableParam != nullptr)
        setParam (*p, module.enableParam, 1.0f);
    if (juce::String (module.id) == "gate")
        setParam (*p, "fx_gate_suppression", 40.0f);
    p->prepareToPlay (rate, block);
    const auto source = vocalBlock (block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
    {
        buffer.makeCopyOf (source, true);
        p->processBlock (buffer, midi);
    }
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        p->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetLabel (module.id);
    state.counters["rt_factor"] = benchmark::Counter ((double) block / rate * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void moduleRows (benchmark::internal::Benchmark* b)
{
    // The 27 base modules: numbered instances cost the same as their first.
    for (int i = 0; i < 27; ++i)
        b->Arg (i);
}
} // namespace

BENCHMARK (typicalChain)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (everyModuleOn)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (singleModule)->Apply (moduleRows)->Unit (benchmark::kMicrosecond);

namespace
{
/** Real plug-ins of similar kinds from /usr/lib/vst3, chained in series as a host would: gate,
    compressor, equaliser, dynamic equaliser as de-esser, limiter, reverb and delay. */
struct ThirdPartyChain
{
    explicit ThirdPartyChain (int block)
    {
        juce::VST3PluginFormat format;
        for (auto* name : { "ZamGate", "ZamCompX2", "ZamEQ2", "ZamDynamicEQ", "ZaMaximX2", "ZamVerb", "ZamDelay" })
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile (found, juce::String ("/usr/lib/vst3/") + name + ".vst3");
            if (found.isEmpty())
                continue;
            juce::String error;
            if (auto instance = format.createInstanceFromDescription (*found[0], rate, block, error))
            {
                instance->setPlayConfigDetails (2, 2, rate, block);
                instance->prepareToPlay (rate, block);
                plugins.push_back (std::move (instance));
            }
        }
    }

    ~ThirdPartyChain()
    {
        for (auto& p : plugins)
            p->releaseResources();
    }

    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        for (auto& p : plugins)
            p->processBlock (buffer, midi);
    }

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
};

/** Seconds of CPU for `blocks` calls of `run`. */
template <typename Run>
double timeBlocks (int blocks, Run&& run)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < blocks; ++i)
        run();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** The typical chain against the chain of real plug-ins on the same audio: "cost_ratio" is our
    time per block over theirs, "plugins" how many of the seven loaded. */
void typicalVersusThirdParty (benchmark::State& state)
{
    const int block = (int) state.range (0);
    auto ours = makeRack (Rack::typical, block);
    ThirdPartyChain theirs (block);
    const auto source = vocalBlock (block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    constexpr int blocks = 400;
    const double theirSeconds = timeBlocks (blocks, [&] {
        buffer.makeCopyOf (source, true);
        theirs.process (buffer, midi);
    });

    double ourSeconds = 0.0;
    for (auto _ : state)
    {
        ourSeconds += timeBlocks (1, [&] {
            buffer.makeCopyOf (source, true);
            ours->processBlock (buffer, midi);
        });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double ourPerBlock = ourSeconds / (double) state.iterations();
    const double theirPerBlock = theirSeconds / blocks;
    state.counters["cost_ratio"] = theirPerBlock > 0.0 ? ourPerBlock / theirPerBlock : 0.0;
    state.counters["plugins"] = (double) theirs.plugins.size();
    state.counters["rt_factor"] = benchmark::Counter ((double) block / rate * (double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (typicalVersusThirdParty)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);

} // namespace chain_bench
