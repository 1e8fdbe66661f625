/*
 * Measures how fast four audio cores process stereo blocks. Each bench sets its core's fields,
 * prepares it at 48 kHz and hands it to one shared loop, which refills the buffers, runs the core
 * and counts samples.
 */
#include "dsp/hwcore/ClipperTC.h"
#include "dsp/hwcore/Console4000E.h"
#include "dsp/hwcore/KivLimiter.h"
#include "dsp/hwcore/TapeMachine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace dynamics_and_tape_units_bench
{

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

/** Processes 512-sample blocks of a hot tone through a prepared core; reports samples per second. */
template <typename Core>
void processBlocks (benchmark::State& state, Core& core)
{
    std::vector<float> left (block), right (block);
    for (auto _ : state)
    {
        // The tone is written anew each pass because the core gets writable pointers to these same
        // buffers, so its cost is part of the timing. The phase restarts at 0: a block ends near
        // -0.84 and the next begins at 0.
        for (int i = 0; i < block; ++i)
            left[(size_t) i] = right[(size_t) i] = 0.9f * (float) std::sin (0.07 * i);
        core.process (left.data(), right.data(), block);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    // A left and right pair counts as one item, 512 per pass.
    state.SetItemsProcessed ((int64_t) state.iterations() * block);
}

void tapeMachine (benchmark::State& state)
{
    zarvik::dsp::hwcore::TapeMachine core;
    core.input = 12.0f;
    core.prepare (rate);
    processBlocks (state, core);
}

void clipper (benchmark::State& state)
{
    zarvik::dsp::hwcore::ClipperTC core;
    core.drive = 4.0f;
    core.mode = state.range (0) != 0;
    core.prepare (rate);
    processBlocks (state, core);
}

void lookaheadLimiter (benchmark::State& state)
{
    zarvik::dsp::hwcore::KivLimiter core;
    core.threshold = -12.0f;
    core.quantize = 3;
    core.shaping = 2;
    core.prepare (rate);
    core.updateDerived();
    processBlocks (state, core);
}

void channelStrip (benchmark::State& state)
{
    zarvik::dsp::hwcore::Console4000E core;
    core.hpf = 0.3f;
    core.lmfGain = 4.0f;
    core.gateIn = true;
    core.drive = 0.5f;
    core.prepare (rate);
    processBlocks (state, core);
}
} // namespace

BENCHMARK (tapeMachine);
// The argument becomes the clipper's mode: 0 gives false, 1 gives true.
BENCHMARK (clipper)->Arg (0)->Arg (1);
BENCHMARK (lookaheadLimiter);
BENCHMARK (channelStrip);

} // namespace dynamics_and_tape_units_bench
