#include <benchmark/benchmark.h>

#include "ai/TextPipeline.h"
#include "params/ParamSpec.h"
#include "support/MessageLoop.h"
#include "tests/support/QuietProcessor.h"

#include <algorithm>
#include <chrono>

namespace
{
/** A bare processor owning the full parameter tree, as the pipeline sees it in the plug-in. */
struct PipelineTree final : zarvik::test::QuietProcessor<>
{
    PipelineTree() : tree (*this, nullptr, "ZarvikState", zarvik::createParameterLayout()) {}

    juce::AudioProcessorValueTreeState tree;
};

struct PipelineBenchPath
{
    PipelineTree owner;
    zarvik::ChangeHistory history { owner.tree };
    zarvik::ai::ChainIntent intent { history, owner.tree };
    zarvik::ai::RequestEngine engine { intent };
    zarvik::ai::CommandClient client { zarvik::ai::CommandClient::Config {} };
    zarvik::ai::TextPipeline pipeline { &engine, &intent, &client };
};

/** Typed clauses the fast path takes: voice rules, the phrase layer (one and several requests),
    follow-up words and rewritten preset loads. */
const juce::StringArray& typedClauses()
{
    static const juce::StringArray clauses {
        "brighter", "warmer", "more air", "less harsh", "make it cold", "less", "again", "brighter and warmer",
        "turn off the delay", "reverb off", "more reverb", "add some presence, less harsh", "make it sound like a phone",
        "trap vocal", "more punch", "less sibilance", "remove low end", "do that again", "turn the demon up", "more 1176",
        "load mainstream in the key of a minor", "give me a preset", "bypass the gate", "turn the limiter ceiling to minus 1 db",
        "plus 3 db", "minus 2 db", "double my vocal", "make it more evil", "too loud", "undo",
    };
    return clauses;
}

double pipelineBenchMicrosSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

/** p50 and p95 of a typed clause from submission to its Turn, execution and undo group
    included, with the message loop pumped after each (goal: p95 under 2 ms); also as multiples
    of reading every parameter into a document, measured in the same run. */
static void BM_TextPipelineTypedClauses (benchmark::State& state)
{
    PipelineBenchPath path;
    const auto& clauses = typedClauses();
    std::vector<double> micros, routeMicros, executeMicros;
    int local = 0;
    for (auto _ : state)
    {
        micros.clear();
        routeMicros.clear();
        executeMicros.clear();
        local = 0;
        for (int i = 0; i < 3000; ++i)
        {
            bool answered = false, synchronous = false;
            const auto start = std::chrono::steady_clock::now();
            path.pipeline.submit (clauses[i % clauses.size()], [&] (const zarvik::ai::TextPipeline::Turn& turn)
            {
                answered = true;
                synchronous = turn.kind == 0;
                routeMicros.push_back (turn.routeMs * 1000.0);
                executeMicros.push_back (turn.executeMs * 1000.0);
            });
            micros.push_back (pipelineBenchMicrosSince (start));
            local += answered && synchronous ? 1 : 0;
            zarvik::test::drainMessages();
        }
    }
    const auto p95 = [] (std::vector<double>& v)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : v[(size_t) (0.95 * (double) (v.size() - 1))];
    };
    const auto p50 = [] (std::vector<double>& v)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : v[(size_t) (0.5 * (double) (v.size() - 1))];
    };

    const auto refStart = std::chrono::steady_clock::now();
    for (int r = 0; r < 50; ++r)
        benchmark::DoNotOptimize (zarvik::PresetDocument::fromParameters (path.owner.tree, {}));
    const double reference = pipelineBenchMicrosSince (refStart) / 50.0;

    state.counters["p50_us"] = p50 (micros);
    state.counters["p95_us"] = p95 (micros);
    state.counters["p95_vs_read"] = reference > 0.0 ? p95 (micros) / reference : 0.0;
    // The route finding and the execution the Turns themselves record, apart.
    state.counters["route_p95_us"] = p95 (routeMicros);
    state.counters["execute_p95_us"] = p95 (executeMicros);
    state.counters["local_share"] = (double) local / 3000.0;
}
BENCHMARK (BM_TextPipelineTypedClauses)->Unit (benchmark::kMillisecond)->Iterations (1);
