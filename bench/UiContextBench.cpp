#include <benchmark/benchmark.h>

#include "params/ParamSpec.h"
#include "processor/ZarvikProcessor.h"
#include "ui/UiContext.h"

#include <chrono>

namespace uicontext_bench
{

namespace
{
/** Reference in the same run: one getValue per built-in parameter, found by id each time, the
    least a pass over every parameter can cost without a cache of the parameters. */
double lookupSeconds (zarvik::ZarvikProcessor& processor)
{
    const auto& specs = zarvik::paramSpecs();
    constexpr int repeats = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repeats; ++r)
        for (const auto& spec : specs)
            if (auto* p = processor.getState().getParameter (spec.id))
                benchmark::DoNotOptimize (p->getValue());
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / repeats;
}
} // namespace

/** The editor timer's pass over every parameter, 20 times a second. "goal" is 0.3 ms over the
    measured pass (1 or more meets it); "vs_lookup" is the pass as a multiple of the reference. */
static void BM_UiContextRefreshParamCache (benchmark::State& state)
{
    zarvik::ZarvikProcessor processor;
    auto context = zarvik::ui::UiContext::create (processor);
    context->stopTimer();
    auto* moving = processor.getState().getParameter ("comp_ratio");
    double total = 0.0;
    int pass = 0;
    for (auto _ : state)
    {
        // One value moves each pass, as while a user drags a control.
        moving->setValueNotifyingHost ((float) (pass++ % 100) / 100.0f);
        const auto start = std::chrono::steady_clock::now();
        context->refreshParamCache();
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    const double perPass = total / (double) state.iterations();
    state.counters["pass_ms"] = perPass * 1.0e3;
    state.counters["goal"] = 0.3e-3 / perPass;
    state.counters["vs_lookup"] = perPass / lookupSeconds (processor);
}
BENCHMARK (BM_UiContextRefreshParamCache)->Unit (benchmark::kMicrosecond);

} // namespace uicontext_bench
