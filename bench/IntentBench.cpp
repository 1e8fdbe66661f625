/*
 * Times two operations of a chain intent on a full parameter tree: resolving an amount for every
 * concept at once, and staging one concept move and committing it. Each benchmark builds its own
 * tree, history and intent before the loop, so that set-up is not counted. Inside the loop a
 * second clock adds up the seconds of the measured call. After the loop their mean is divided by
 * the cost of reading the tree into a document, taken in the same run, which gives a figure that
 * depends less on the speed of the machine.
 */
#include <benchmark/benchmark.h>

#include "ai/ChainIntent.h"
#include "params/ParamSpec.h"
#include "tests/support/QuietProcessor.h"

#include <chrono>

namespace intent_bench
{

namespace
{
/** A bare processor owning the full parameter tree, as the chain intent sees it in the plug-in. */
struct TreeOwner final : zarvik::test::QuietProcessor<>
{
    TreeOwner() : tree (*this, nullptr, "ZarvikState", zarvik::createParameterLayout()) {}

    juce::AudioProcessorValueTreeState tree;
};

zarvik::ai::ConceptAmounts everyConcept()
{
    zarvik::ai::ConceptAmounts a {};
    // Signs alternate and sizes grow by 3, giving 20, -23, 26, -29 and so on, so no concept is
    // left at zero and neighbours pull in opposite directions.
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = (i % 2 == 0 ? 1.0f : -1.0f) * (20.0f + 3.0f * (float) i);
    return a;
}

double secondsOf (const std::function<void()>& work, int repeats)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / repeats;
}

/** Reference in the same run: reading every parameter into a document, the least a whole-chain
    step must do. "vs_read" is the measured step's cost as a multiple of it. */
double referenceSeconds (TreeOwner& owner)
{
    return secondsOf ([&owner] { benchmark::DoNotOptimize (zarvik::PresetDocument::fromParameters (owner.tree, {})); }, 50);
}
} // namespace

static void BM_IntentResolveAllConcepts (benchmark::State& state)
{
    TreeOwner owner;
    zarvik::ChangeHistory history (owner.tree);
    zarvik::ai::ChainIntent intent (history, owner.tree);
    const auto amounts = everyConcept();
    zarvik::ai::ResolveNotes notes;
    double total = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (zarvik::ai::ChainIntent::resolve (intent.base, amounts, &notes, &intent.overrides, &intent.suppressed, &intent.explicitParams));
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    state.counters["vs_read"] = total / (double) state.iterations() / referenceSeconds (owner);
}
BENCHMARK (BM_IntentResolveAllConcepts)->Unit (benchmark::kMicrosecond);

static void BM_IntentStageAndCommit (benchmark::State& state)
{
    TreeOwner owner;
    zarvik::ChangeHistory history (owner.tree);
    zarvik::ai::ChainIntent intent (history, owner.tree);
    // Gives every concept an amount first, so the timed moves land on a chain that is already in
    // use.
    intent.commit (intent.stageAmounts (everyConcept()), 1, "setup");
    const int warmth = zarvik::ai::findConcept ("warmth")->index;
    float delta = 5.0f;
    double total = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (intent.commit (intent.stageMove (warmth, delta), 1, "warmer"));
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        // The move flips between +5 and -5, so the requested moves cancel in pairs instead of
        // adding up over a long run.
        delta = -delta;
    }
    state.counters["vs_read"] = total / (double) state.iterations() / referenceSeconds (owner);
}
BENCHMARK (BM_IntentStageAndCommit)->Unit (benchmark::kMicrosecond);

} // namespace intent_bench
