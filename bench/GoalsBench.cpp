// The performance goals of the rack, each printed as "goal" = measured / required (1 or more
// meets it) next to the measured figure, all in one run so that the ratios hold on a shared,
// noisy machine. Run with --benchmark_filter=goal.

#include "bench/GoalsRacks.h"
#include "dsp/pitch/F0Model.h"
#include "dsp/pitch/NeuralGemm.h"
#include "params/ParamSpec.h"
#include "processor/EffectKeys.h"
#include "processor/ZarvikProcessor.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

#if ZURI_BENCH_OPENBLAS
#include <cblas.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace goals_bench
{

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

double threadSeconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

double processSeconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

void setParam (zarvik::ZarvikProcessor& p, const char* id, float plain)
{
    if (auto* param = p.getState().getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

/** A sung-like block: a 220 Hz harmonic tone with a slow vibrato, the right channel quieter. */
juce::AudioBuffer<float> voiceBlock (int n, int offset)
{
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) (i + offset) / rate;
        const double phase = 2.0 * juce::MathConstants<double>::pi * (220.0 * t - 0.01 * 220.0 / (2.0 * juce::MathConstants<double>::pi * 5.0) * std::cos (2.0 * juce::MathConstants<double>::pi * 5.0 * t));
        float x = 0.0f;
        for (int h = 1; h <= 6; ++h)
            x += 0.3f / (float) h * (float) std::sin (h * phase);
        b.setSample (0, i, x);
        b.setSample (1, i, 0.8f * x);
    }
    return b;
}

/** Three seconds of that voice in blocks, so that the pitch path sees a moving input. */
std::vector<juce::AudioBuffer<float>> voiceBlocks()
{
    std::vector<juce::AudioBuffer<float>> blocks;
    for (int b = 0; b < (int) (3.0 * rate) / block; ++b)
        blocks.push_back (voiceBlock (block, b * block));
    return blocks;
}

enum class Rack
{
    defaults,
    typical,
    everything,
    empty,
    single
};

/** A rack of one of the kinds above; with every module on, `module` names one left off. */
std::unique_ptr<zarvik::ZarvikProcessor> makeRack (Rack rack, const char* module = nullptr, bool offline = false)
{
    auto p = std::make_unique<zarvik::ZarvikProcessor>();
    if (rack != Rack::defaults)
    {
        for (const auto& m : zarvik::moduleInfos())
            if (m.enableParam != nullptr)
                setParam (*p, m.enableParam, rack == Rack::everything ? 1.0f : 0.0f);
        setParam (*p, "fx_limiter_bypass", 1.0f);
    }
    if (rack == Rack::everything)
    {
        setParam (*p, "fx_gate_suppression", 40.0f);
        setParam (*p, "fx_limiter_bypass", 0.0f);
        for (const auto& m : zarvik::moduleInfos())
            if (module != nullptr && juce::String (m.id) == module && m.enableParam != nullptr)
                setParam (*p, m.enableParam, 0.0f);
    }
    if (rack == Rack::typical)
    {
        for (auto* id : { "gate_on", "comp_on", "comp2_on", "pre1073_on", "eqp1a_on", "curve_on", "tdeess_on", "tair_on", "verb224_on" })
            setParam (*p, id, 1.0f);
        setParam (*p, "send1_level", -6.0f);
        p->getChain().sendRoutes[(size_t) zarvik::effectKeyIndex ("verb224")] = 1;
        setParam (*p, "fx_limiter_bypass", 0.0f);
    }
    if (rack == Rack::single && module != nullptr)
    {
        for (const auto& m : zarvik::moduleInfos())
            if (juce::String (m.id) == module && m.enableParam != nullptr)
                setParam (*p, m.enableParam, 1.0f);
        if (juce::String (module) == "limiter")
            setParam (*p, "fx_limiter_bypass", 0.0f);
        if (juce::String (module) == "gate")
            setParam (*p, "fx_gate_suppression", 40.0f);
    }
    p->setNonRealtime (offline);
    p->prepareToPlay (rate, block);

    // Let the convolution hand over its shaped impulse before timing starts.
    // Each warm-up block is the voice afresh: fed its own output again, a unit with gain above
    // unity would leave its state ringing with levels far past any signal.
    const auto warm = voiceBlock (block, 0);
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
    {
        buffer.makeCopyOf (warm, true);
        p->processBlock (buffer, midi);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return p;
}

/** Best CPU seconds per block over three passes of the voice through the rack. */
double secondsPerBlock (zarvik::ZarvikProcessor& p, bool wholeProcess = false)
{
    const auto& source = voice();
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    double best = 1.0e9;
    for (int pass = 0; pass < 3; ++pass)
    {
        const double start = wholeProcess ? processSeconds() : threadSeconds();
        for (const auto& s : source)
        {
            buffer.makeCopyOf (s, true);
            p.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        const double spent = (wholeProcess ? processSeconds() : threadSeconds()) - start;
        best = std::min (best, spent / (double) source.size());
    }
    return best;
}

double realTimeFactor (double seconds) { return (double) block / rate / seconds; }

void report (benchmark::State& state, double measured, double goal)
{
    state.counters["measured"] = measured;
    state.counters["goal"] = goal;
}

//==============================================================================
void goalDefaultRack (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto p = makeRack (Rack::defaults);
        const double rt = realTimeFactor (secondsPerBlock (*p));
        report (state, rt, rt / 15.0);
    }
}

void goalTypicalChain (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto p = makeRack (Rack::typical);
        const double rt = realTimeFactor (secondsPerBlock (*p));
        report (state, rt, rt / 50.0);
    }
}

void goalEveryModuleOn (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto p = makeRack (Rack::everything);
        const double rt = realTimeFactor (secondsPerBlock (*p));
        report (state, rt, rt / 5.0);
    }
}

/** Share of one core the pitch module takes with the network analysed on the rendering thread
    (offline), so the process CPU time holds the audio path and every network frame. */
void goalPitchShareOfCore (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto p = makeRack (Rack::single, "pitch", true);
        const double share = secondsPerBlock (*p, true) / ((double) block / rate);
        report (state, 100.0 * share, 0.05 / share);
    }
}

void goalGateSuppressor (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto p = makeRack (Rack::single, "gate");
        const double rt = realTimeFactor (secondsPerBlock (*p));
        report (state, rt, rt / 100.0);
    }
}

/** Every single module other than the pitch module and the gate; "measured" is the slowest one's
    real-time factor and the label names it. */
void goalEverySingleModule (benchmark::State& state)
{
    for (auto _ : state)
    {
        double worst = 1.0e9;
        juce::String worstName;
        const auto& modules = zarvik::moduleInfos();
        for (size_t i = 0; i < 27 && i < modules.size(); ++i)
        {
            const juce::String id (modules[i].id);
            if (id == "pitch" || id == "gate")
                continue;
            auto p = makeRack (Rack::single, modules[i].id);
            const double rt = realTimeFactor (secondsPerBlock (*p));
            if (rt < worst)
            {
                worst = rt;
                worstName = id;
            }
        }
        state.SetLabel (worstName.toStdString());
        report (state, worst, worst / 100.0);
    }
}

void goalEmptyRack (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto p = makeRack (Rack::empty);
        const double micros = 1.0e6 * secondsPerBlock (*p);
        report (state, micros, 10.0 / micros);
    }
}

//==============================================================================
std::vector<float> randomMatrix (std::size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

/** The network's six matrix products of one frame, timed with our product and with OpenBLAS on
    one core; "measured" is our rate over OpenBLAS's (goal 0.6), "ours" and "openblas" GFLOP/s. */
void goalMatrixProductRate (benchmark::State& state)
{
    zarvik::dsp::F0Model model;
    if (! model.parse (BinaryData::F0Tracker_crpt, (size_t) BinaryData::F0Tracker_crptSize))
    {
        state.SkipWithError (model.error.c_str());
        return;
    }
    struct Shape
    {
        int m, n, k;
        std::vector<float> a, b, c;
    };
    std::vector<Shape> shapes;
    double flops = 0.0;
    for (const auto& L : model.layers)
    {
        Shape s { L.outChannels, L.outputLength, (int) (L.inChannels * L.kernel), {}, {}, {} };
        s.a = randomMatrix ((size_t) s.m * (size_t) s.k, 1);
        s.b = randomMatrix ((size_t) s.k * (size_t) s.n, 2);
        s.c.assign ((size_t) s.m * (size_t) s.n, 0.0f);
        flops += 2.0 * s.m * s.n * s.k;
        shapes.push_back (std::move (s));
    }

    const auto timeFrames = [&shapes] (auto&& product)
    {
        double best = 1.0e9;
        for (int pass = 0; pass < 5; ++pass)
        {
            const double start = threadSeconds();
            for (int frame = 0; frame < 40; ++frame)
                for (auto& s : shapes)
                {
                    product (s);
                    benchmark::DoNotOptimize (s.c.data());
                }
            best = std::min (best, (threadSeconds() - start) / 40.0);
        }
        return best;
    };

    for (auto _ : state)
    {
        const double ours = timeFrames ([] (Shape& s) { zarvik::dsp::neuralSgemm (s.m, s.n, s.k, s.a.data(), s.b.data(), s.c.data()); });
        state.counters["ours_gflops"] = flops / ours * 1.0e-9;
#if ZURI_BENCH_OPENBLAS
        openblas_set_num_threads (1);
        const double theirs = timeFrames ([] (Shape& s) {
            cblas_sgemm (CblasRowMajor, CblasNoTrans, CblasNoTrans, s.m, s.n, s.k, 1.0f, s.a.data(), s.k, s.b.data(), s.n,
                         0.0f, s.c.data(), s.n);
        });
        state.counters["openblas_gflops"] = flops / theirs * 1.0e-9;
        report (state, theirs / ours, theirs / ours / 0.6);
#else
        state.SkipWithError ("built without OpenBLAS (libopenblas-dev)");
#endif
    }
}
} // namespace

double threadCpuSeconds() noexcept { return threadSeconds(); }

const std::vector<juce::AudioBuffer<float>>& voice()
{
    static const auto blocks = voiceBlocks();
    return blocks;
}

double typicalChainSecondsPerBlock()
{
    auto p = makeRack (Rack::typical);
    return secondsPerBlock (*p);
}

BENCHMARK (goalDefaultRack)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (goalTypicalChain)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (goalEveryModuleOn)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (goalPitchShareOfCore)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (goalMatrixProductRate)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (goalGateSuppressor)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (goalEverySingleModule)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (goalEmptyRack)->Iterations (1)->Unit (benchmark::kMillisecond);

namespace
{
/** One block through the rack with every module off: the per-block overhead, for profiling. */
void emptyRackBlock (benchmark::State& state)
{
    auto p = makeRack (Rack::empty);
    const auto source = voiceBlock (block, 0);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        p->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
} // namespace

BENCHMARK (emptyRackBlock)->Unit (benchmark::kMicrosecond);

namespace
{
/** The module a profiling row stands for (its argument indexes the module table), or nullptr
    with the row skipped when there is no such module. */
const zarvik::ModuleInfo* moduleOfRow (benchmark::State& state)
{
    const auto& modules = zarvik::moduleInfos();
    const auto index = (size_t) state.range (0);
    if (index >= modules.size() || modules[index].enableParam == nullptr)
    {
        state.SkipWithError ("no such module");
        return nullptr;
    }
    return &modules[index];
}

/** What each module costs on its own, for profiling: one row per module of the table, its
    microseconds a block above the empty rack measured in the same row ("over_empty_us"),
    and its real-time factor. */
void singleModuleCost (benchmark::State& state)
{
    const auto* module = moduleOfRow (state);
    if (module == nullptr)
        return;
    for (auto _ : state)
    {
        auto empty = makeRack (Rack::empty);
        auto p = makeRack (Rack::single, module->id);
        const double base = secondsPerBlock (*empty);
        const double seconds = secondsPerBlock (*p);
        state.counters["over_empty_us"] = 1.0e6 * (seconds - base);
        state.counters["rt"] = realTimeFactor (seconds);
    }
    state.SetLabel (module->id);
}
} // namespace

BENCHMARK (singleModuleCost)->DenseRange (0, 26)->Iterations (1)->Unit (benchmark::kMillisecond);

} // namespace goals_bench

namespace goals_bench
{
namespace
{
/** What each module costs within the rack with every module on, for profiling: one row per
    module of the table, the microseconds a block that leaving it off saves, measured in the same
    row against the whole rack ("saves_us"), which can differ from its cost alone when the modules
    compete for the caches or feed each other what costs more. */
void everythingButOne (benchmark::State& state)
{
    const auto* module = moduleOfRow (state);
    if (module == nullptr)
        return;
    for (auto _ : state)
    {
        auto all = makeRack (Rack::everything);
        auto allButOne = makeRack (Rack::everything, module->id);
        const double whole = secondsPerBlock (*all);
        const double without = secondsPerBlock (*allButOne);
        state.counters["saves_us"] = 1.0e6 * (whole - without);
        state.counters["all_us"] = 1.0e6 * whole;
    }
    state.SetLabel (module->id);
}
} // namespace

BENCHMARK (everythingButOne)->DenseRange (0, 26)->Iterations (1)->Unit (benchmark::kMillisecond);

} // namespace goals_bench
