#include "dsp/pitch/F0Model.h"
#include "dsp/pitch/F0HarmonicCheck.h"
#include "dsp/pitch/F0Tracker.h"
#include "dsp/pitch/NeuralGemm.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace tracker_bench
{

namespace
{
using namespace zarvik::dsp;

std::vector<float> randomMatrix (std::size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

// One matrix product of the network's shape M x N x K (the first two layers dominate).
void BM_NeuralSgemm (benchmark::State& state)
{
    const int M = (int) state.range (0), N = (int) state.range (1), K = (int) state.range (2);
    const auto a = randomMatrix ((size_t) M * K, 1), b = randomMatrix ((size_t) K * N, 2);
    std::vector<float> c ((size_t) M * N);
    for (auto _ : state)
    {
        neuralSgemm (M, N, K, a.data(), b.data(), c.data());
        benchmark::DoNotOptimize (c.data());
    }
    state.counters["GFLOPS"] = benchmark::Counter (2.0 * M * N * K, benchmark::Counter::kIsIterationInvariantRate,
                                                   benchmark::Counter::kIs1000);
}
BENCHMARK (BM_NeuralSgemm)->Args ({ 128, 256, 512 })->Args ({ 16, 128, 8192 })->Args ({ 64, 8, 2048 });

// The same shapes without processor-specific code paths.
void BM_NeuralSgemmPortable (benchmark::State& state)
{
    const int M = (int) state.range (0), N = (int) state.range (1), K = (int) state.range (2);
    const auto a = randomMatrix ((size_t) M * K, 1), b = randomMatrix ((size_t) K * N, 2);
    std::vector<float> c ((size_t) M * N);
    for (auto _ : state)
    {
        neuralSgemmPortable (M, N, K, a.data(), b.data(), c.data());
        benchmark::DoNotOptimize (c.data());
    }
    state.counters["GFLOPS"] = benchmark::Counter (2.0 * M * N * K, benchmark::Counter::kIsIterationInvariantRate,
                                                   benchmark::Counter::kIs1000);
}
BENCHMARK (BM_NeuralSgemmPortable)->Args ({ 128, 256, 512 })->Args ({ 16, 128, 8192 });

/** Parses the embedded network and sizes its work buffers; skips the benchmark when it cannot. */
bool loadEmbeddedNetwork (benchmark::State& state, F0Model& model, F0Work& work)
{
    if (! model.parse (BinaryData::F0Tracker_crpt, (size_t) BinaryData::F0Tracker_crptSize))
    {
        state.SkipWithError (model.error.c_str());
        return false;
    }
    work.prepare (model);
    return true;
}

// One inference of the embedded network: 1024 samples to 360 activations. The tracker needs
// 100 frames per second of audio; items_per_second is the frame rate one core sustains.
void BM_F0NetworkInference (benchmark::State& state)
{
    F0Model model;
    F0Work work;
    if (! loadEmbeddedNetwork (state, model, work))
        return;
    std::vector<float> frame (1024), act (360);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = (float) std::sin (2.0 * 3.14159265358979 * 220.0 * (double) i / 16000.0);
    for (auto _ : state)
    {
        runF0Network (model, work, frame.data(), act.data());
        benchmark::DoNotOptimize (act.data());
    }
    state.SetItemsProcessed (state.iterations());
    state.counters["frames_per_second"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_F0NetworkInference)->Unit (benchmark::kMillisecond);

// The harmonic check that follows every network pass. Arg 0: a voice whose third harmonic sits on
// a formant, read as that harmonic; its cost is mostly the frame's transform, which every reading
// pays. Arg 1: an 880 Hz voice in noise read an octave low after a frame read right, the most the
// check does for a frame (the transform, then the phase test of the odd multiples).
// "share_of_network" is its time over one network pass measured just before it.
void BM_F0HarmonicCheck (benchmark::State& state)
{
    F0Model model;
    F0Work work;
    if (! loadEmbeddedNetwork (state, model, work))
        return;
    const bool octaveLow = state.range (0) != 0;
    std::vector<float> frame (1024), act (360);
    std::mt19937 rng (5);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    for (size_t i = 0; i < frame.size(); ++i)
    {
        const double t = 2.0 * 3.14159265358979 * (octaveLow ? 880.0 : 410.0) * (double) i / 16000.0;
        frame[i] = octaveLow ? (float) (std::sin (t) + 0.4 * std::sin (2.0 * t) + 0.2 * std::sin (3.0 * t)) + noise (rng)
                             : (float) (0.05 * std::sin (t) + std::sin (3.0 * t) + 0.1 * std::sin (4.0 * t));
    }
    const double read = octaveLow ? 440.0 : 1230.0, before = octaveLow ? 880.0 : 0.0;
    constexpr int passes = 20;
    const auto networkStart = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i)
        runF0Network (model, work, frame.data(), act.data());
    const double networkSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - networkStart).count() / passes;

    F0HarmonicCheck check;
    double settled = 0.0;
    const auto checkStart = std::chrono::steady_clock::now();
    std::int64_t checks = 0;
    for (auto _ : state)
    {
        settled += check.settle (frame.data(), 1024, read, before);
        ++checks;
    }
    benchmark::DoNotOptimize (settled);
    const double checkSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - checkStart).count() / (double) std::max<std::int64_t> (1, checks);
    state.counters["share_of_network"] = checkSeconds / networkSeconds;
}
BENCHMARK (BM_F0HarmonicCheck)->Arg (0)->Arg (1);

} // namespace

namespace
{
// Audio-thread cost of the corrector: 512-sample blocks of a steady harmonic voice at 48 kHz
// with results present (analysis runs outside the timed region). items_per_second is samples.
void BM_F0TrackerProcess (benchmark::State& state)
{
    F0Tracker tracker;
    if (! tracker.loadModel (BinaryData::F0Tracker_crpt, (size_t) BinaryData::F0Tracker_crptSize))
    {
        state.SkipWithError (tracker.getModelError().c_str());
        return;
    }
    tracker.setUseThread (false);
    tracker.liveMode = state.range (0) != 0;
    tracker.start (48000.0, 512);
    tracker.setKeyAndScale (0, 0xAB5);

    std::vector<float> in (512), out (512);
    double phase = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& x : in)
        {
            phase += 2.0 * 3.14159265358979 * 227.0 / 48000.0;
            x = (float) (0.2 * (std::sin (phase) + 0.5 * std::sin (2 * phase) + 0.3 * std::sin (3 * phase)));
        }
        tracker.analysePendingFrames();
        state.ResumeTiming();
        tracker.process (in.data(), out.data(), 512);
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (BM_F0TrackerProcess)->Arg (0)->Arg (1)->Iterations (2000);
} // namespace

} // namespace tracker_bench
