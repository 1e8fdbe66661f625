#include <benchmark/benchmark.h>

#include "params/ParamSpec.h"
#include "processor/ZarvikProcessor.h"
#include "ui/UiContext.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace unitcommands_bench
{
namespace
{
/** 200 clauses: every unit command family, the channel strip's controls, questions and clauses
    that belong to none of them, each said four ways. */
const juce::StringArray& clauses()
{
    static const juce::StringArray all = []
    {
        const char* base[] {
            "make the tune harder", "softer tune", "more doubler on the tune", "stabilize the tune", "tune even harder",
            "make the reverb really long", "make the reverb longer and darker", "shorter reverb", "brighter reverb", "huge reverb tail",
            "faster delay", "slower delay", "dotted eighth delay", "more repeats on the delay", "ping pong delay", "mono delay",
            "make it sound like a phone", "take the phone effect off", "pan me left a little", "pan it hard right", "pan it back to the middle",
            "turn it down", "its too loud", "add some distortion", "give it some grit", "what does the reverb do", "tell me about the 1176",
            "add another 4000e", "take the 4000 out", "bypass the 4000e", "set the 4000 threshold to minus 20 decibels",
            "set the 4000 ratio to 4 to 1", "4000 ratio 4:1", "more air on the 4000", "less mud on the 4000", "4000 high pass",
            "flip the phase on the 4000", "turn the 4000 up", "4000 louder", "gate the 4000", "why is there so much reverb",
            "why is the tune so robotic", "boost at 4000 hz", "load the 4000 preset", "surprise me", "hello there",
            "turn the beat down", "less distortion", "make the tune harder and softer", "pan the reverb left",
        };
        juce::StringArray out;
        for (const char* lead : { "", "please ", "hey ", "can you " })
            for (const char* clause : base)
                out.add (juce::String (lead) + clause);
        return out;
    }();
    return all;
}

/** Reference in the same run: one lookup per built-in parameter by id, the least a pass over the
    parameters costs. */
double lookupMicros (zarvik::ZarvikProcessor& processor)
{
    const auto& specs = zarvik::paramSpecs();
    constexpr int repeats = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repeats; ++r)
        for (const auto& spec : specs)
            if (auto* raw = processor.getState().getRawParameterValue (spec.id))
                benchmark::DoNotOptimize (raw->load());
    return std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count() / repeats;
}

/** The sorted times of three passes over the table, in microseconds. */
std::vector<double> timeClauses (zarvik::ui::UiContext& context, int& handled)
{
    std::vector<double> micros;
    handled = 0;
    for (int pass = 0; pass < 3; ++pass)
        for (const auto& clause : clauses())
        {
            const auto start = std::chrono::steady_clock::now();
            handled += context.parseUnitCommand (clause, context.getTurnId()) ? 1 : 0;
            micros.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
        }
    std::sort (micros.begin(), micros.end());
    return micros;
}

double quantile (const std::vector<double>& sorted, double q)
{
    return sorted.empty() ? 0.0 : sorted[(size_t) (q * (double) (sorted.size() - 1))];
}
} // namespace

/** p50 and p95 of one clause through the unit command parser on a real processor, each change an
    undoable chain-host turn (goal: p95 under 1 ms; "goal" is 1 ms over p95, 1 or more meets it);
    "p95_vs_lookup" is p95 as a multiple of one lookup of every parameter. "p95_us_no_absorb" is
    the same table with the chain host's absorbing of every parameter after each write left out,
    which shows how much of the time is the parser's own. */
static void BM_UnitCommandParser (benchmark::State& state)
{
    zarvik::ZarvikProcessor processor;
    auto context = zarvik::ui::UiContext::create (processor);
    context->stopTimer();
    std::vector<double> micros, withoutAbsorb;
    int handled = 0, handledWithout = 0;
    for (auto _ : state)
        micros = timeClauses (*context, handled);

    zarvik::ZarvikProcessor bare;
    auto bareContext = zarvik::ui::UiContext::create (bare);
    bareContext->stopTimer();
    bare.getChainHost()->absorbManualEdits = nullptr;
    withoutAbsorb = timeClauses (*bareContext, handledWithout);

    const double reference = lookupMicros (processor);
    state.counters["clauses"] = (double) clauses().size();
    state.counters["handled"] = handled;
    state.counters["p50_us"] = quantile (micros, 0.50);
    state.counters["p95_us"] = quantile (micros, 0.95);
    state.counters["goal"] = quantile (micros, 0.95) > 0.0 ? 1000.0 / quantile (micros, 0.95) : 0.0;
    state.counters["p95_vs_lookup"] = reference > 0.0 ? quantile (micros, 0.95) / reference : 0.0;
    state.counters["p95_us_no_absorb"] = quantile (withoutAbsorb, 0.95);
}
BENCHMARK (BM_UnitCommandParser)->Unit (benchmark::kMillisecond)->Iterations (1);

} // namespace unitcommands_bench
