/*
 * Times five time-based effect cores on 512-sample stereo blocks at 48 kHz. Each benchmark creates
 * its core, sets what differs from the defaults, prepares it and hands it to one shared loop. That
 * loop needs only a process call taking left, right and a length, so another core with that call
 * can be added the same way.
 */
#include "dsp/hwcore/ChorusCE1.h"
#include "dsp/hwcore/LumenVerb.h"
#include "dsp/hwcore/SpoolDelay.h"
#include "dsp/hwcore/TapeEcho201.h"
#include "dsp/hwcore/VoicesDoubler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace time_based_units_bench
{

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

/** Processes blocks of a quiet tone through a prepared core; reports samples per second. */
template <typename Core>
void runBlocks (benchmark::State& state, Core& core)
{
    std::vector<float> left (block), right (block);
    for (int i = 0; i < block; ++i)
        left[(size_t) i] = right[(size_t) i] = 0.25f * (float) std::sin (0.05 * i);
    for (auto _ : state)
    {
        core.process (left.data(), right.data(), block);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    // A left and right pair counts as one item, so items per second divided by 48000 gives the
    // real-time factor: 48 million is 1000 times.
    state.SetItemsProcessed ((int64_t) state.iterations() * block);
}

void chorus (benchmark::State& state)
{
    zarvik::dsp::hwcore::ChorusCE1 core;
    core.prepare (rate);
    runBlocks (state, core);
}

void tapeEcho (benchmark::State& state)
{
    zarvik::dsp::hwcore::TapeEcho201 core;
    // The settings are in place before prepare, so the core is prepared with the values it will
    // run with.
    core.mode = 10;
    core.reverbVol = 0.5f;
    core.prepare (rate);
    runBlocks (state, core);
}

void spoolDelay (benchmark::State& state)
{
    zarvik::dsp::hwcore::SpoolDelay core;
    core.depth = 0.3f;
    core.prepare (rate);
    runBlocks (state, core);
}

void lumenVerb (benchmark::State& state)
{
    zarvik::dsp::hwcore::LumenVerb core;
    core.prepare (rate);
    runBlocks (state, core);
}

void voicesDoubler (benchmark::State& state)
{
    zarvik::dsp::hwcore::VoicesDoubler core;
    // Switches on every voice, so the result covers all of them whatever the defaults are.
    for (auto& v : core.voices)
        v.on = true;
    core.prepare (rate);
    runBlocks (state, core);
}
} // namespace

BENCHMARK (chorus);
BENCHMARK (tapeEcho);
BENCHMARK (spoolDelay);
BENCHMARK (lumenVerb);
BENCHMARK (voicesDoubler);

} // namespace time_based_units_bench
