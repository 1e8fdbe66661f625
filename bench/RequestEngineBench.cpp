#include <benchmark/benchmark.h>

#include "ai/RequestEngine.h"
#include "params/ParamSpec.h"
#include "tests/support/QuietProcessor.h"

#include <algorithm>
#include <chrono>

namespace
{
/** A bare processor owning the full parameter tree, as the engine sees it in the plug-in. */
struct EngineTree final : zarvik::test::QuietProcessor<>
{
    EngineTree() : tree (*this, nullptr, "ZarvikState", zarvik::createParameterLayout()) {}

    juce::AudioProcessorValueTreeState tree;
};

/** Sets p50 and p95 of the timed calls in microseconds, and p95 as a multiple of reading every
    parameter into a document (the reference, measured here in the same run). */
void reportAgainstRead (benchmark::State& state, std::vector<double>& micros, juce::AudioProcessorValueTreeState& tree)
{
    std::sort (micros.begin(), micros.end());
    const auto at = [&micros] (double q) { return micros.empty() ? 0.0 : micros[(size_t) (q * (double) (micros.size() - 1))]; };

    const auto refStart = std::chrono::steady_clock::now();
    for (int r = 0; r < 50; ++r)
        benchmark::DoNotOptimize (zarvik::PresetDocument::fromParameters (tree, {}));
    const double reference = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - refStart).count() / 50.0;

    state.counters["p50_us"] = at (0.50);
    state.counters["p95_us"] = at (0.95);
    state.counters["p95_vs_read"] = reference > 0.0 ? at (0.95) / reference : 0.0;
}

zarvik::ai::Request requestFor (int kind, int i)
{
    using namespace zarvik::ai;
    switch (kind)
    {
        case 0: return Request::modify ("warmth", i % 2 == 0 ? "+10" : "-10");
        case 1:
        {
            Request r (RequestOp::set, "ratio");
            r.amount = i % 2 == 0 ? "4" : "6";
            return r;
        }
        case 2: return Request::applyStyle (i % 2 == 0 ? "trap" : "radio", 1.0f);
        default:
        {
            Request r (RequestOp::blend_styles, {});
            r.targets = { "trap", "radio" };
            r.weights = { i % 2 == 0 ? 0.7f : 0.3f, 0.5f };
            return r;
        }
    }
}

/** p50 and p95 of `handle` in microseconds, and p95 as a multiple of reading every parameter
    into a document (the reference measured in the same run). */
void runHandle (benchmark::State& state, int kind)
{
    EngineTree owner;
    zarvik::ChangeHistory history (owner.tree);
    zarvik::ai::ChainIntent intent (history, owner.tree);
    zarvik::ai::RequestEngine engine (intent);
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (engine.handle (requestFor (kind, i++)));
        micros.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
    }
    reportAgainstRead (state, micros, owner.tree);
}
} // namespace

static void BM_HandleModify (benchmark::State& state) { runHandle (state, 0); }
static void BM_HandleSet (benchmark::State& state) { runHandle (state, 1); }
static void BM_HandleApplyStyle (benchmark::State& state) { runHandle (state, 2); }
static void BM_HandleBlend (benchmark::State& state) { runHandle (state, 3); }
BENCHMARK (BM_HandleModify)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_HandleSet)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_HandleApplyStyle)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_HandleBlend)->Unit (benchmark::kMicrosecond);

namespace
{
/** Every concept moved, a few controls pinned, two modules reset, and a history and session book
    with something in every list: the context has every key to write. */
void makeBusy (zarvik::ai::RequestEngine& engine, zarvik::ai::ChainIntent& intent)
{
    using namespace zarvik::ai;
    engine.handle (Request::applyStyle ("trap", 1.0f));
    for (int i = 0; i < numConcepts; ++i)
        engine.handle (Request::modify (conceptIdAt (i), i % 2 == 0 ? "+12.5" : "-7"));
    for (const auto* id : { "comp_ratio", "tape_input", "pitch_on", "comp2_on" })
    {
        Request r (RequestOp::set, id);
        r.amount = juce::String (id) == "comp2_on" ? "0" : "1";
        engine.handle (r);
    }
    engine.handle (Request (RequestOp::reset_module, "tape"));
    engine.handle (Request (RequestOp::reset_module, "comp"));
    Request named (RequestOp::build_style, {});
    named.name = "Bench Style";
    engine.handle (named);
    engine.undo();
    jassert (! intent.overrides.empty() && ! intent.suppressed.empty());
}

/** p50 and p95 of `contextJson` in microseconds, and p95 as a multiple of reading every parameter
    into a document (measured in the same run). */
void runContext (benchmark::State& state, bool busy)
{
    EngineTree owner;
    zarvik::ChangeHistory history (owner.tree);
    zarvik::ai::ChainIntent intent (history, owner.tree);
    zarvik::ai::RequestEngine engine (intent);
    if (busy)
        makeBusy (engine, intent);
    const zarvik::ai::ContextOptions options;
    std::vector<double> micros;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (engine.contextJson (options));
        micros.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
    }
    reportAgainstRead (state, micros, owner.tree);
    state.counters["keys"] = (double) engine.contextJson (options).getDynamicObject()->getProperties().size();
}
} // namespace

static void BM_ContextJsonFresh (benchmark::State& state) { runContext (state, false); }
static void BM_ContextJsonBusy (benchmark::State& state) { runContext (state, true); }
BENCHMARK (BM_ContextJsonFresh)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ContextJsonBusy)->Unit (benchmark::kMicrosecond);
