/*
 * Times four pitch stages on a synthetic voice at 48 kHz. The detector is given the same frame
 * again and again. The analyser, the tuning engine and the formant stage walk through 64 blocks of
 * signal and then wrap to the start, so one prepared object carries its state through the whole
 * loop. Those three report samples processed, which makes their rates comparable.
 */
#include <benchmark/benchmark.h>

#include "dsp/pitch/FormantStage.h"
#include "dsp/pitch/PitchAnalyzer.h"
#include "dsp/pitch/PitchDetector.h"
#include "dsp/pitch/TuneEngine.h"

#include <cmath>
#include <vector>

namespace pitch_engines_bench
{

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

std::vector<float> voice (int n)
{
    std::vector<float> x ((size_t) n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // Phase is accumulated rather than computed from i, so the pitch can glide between 180 and
        // 220 Hz without jumps in the waveform.
        phase += 2.0 * 3.14159265358979323846 * (200.0 + 20.0 * std::sin (i * 2.0e-4)) / rate;
        double s = 0.0;
        // Eight harmonics at 1/h strength; the highest reaches 8 * 220 = 1760 Hz, far below half
        // the sample rate.
        for (int h = 1; h <= 8; ++h)
            s += std::sin (phase * h) / h;
        x[(size_t) i] = (float) (0.2 * s);
    }
    return x;
}

void pitchDetectorFft (benchmark::State& state)
{
    zarvik::dsp::PitchDetector detector;
    zarvik::dsp::PitchDetector::Config config;
    config.useFft = state.range (0) != 0;
    detector.configure (config);
    // detect gets a bare pointer with no length, so the input is made exactly as long as the frame
    // the configured detector reports.
    const auto x = voice (detector.getFrameLength());
    for (auto _ : state)
        benchmark::DoNotOptimize (detector.detect (x.data()));
}
BENCHMARK (pitchDetectorFft)->Arg (0)->Arg (1);

void pitchAnalyzerBlock (benchmark::State& state)
{
    zarvik::dsp::PitchAnalyzer analyzer;
    analyzer.prepare (rate, block);
    const auto x = voice (block * 64);
    std::vector<float> out ((size_t) block);
    size_t start = 0;
    for (auto _ : state)
    {
        analyzer.analyse (x.data() + start, out.data(), block);
        // The signal is a whole number of blocks, 64 * 512 = 32768 samples, so start runs 0, 512,
        // up to 32256 and back to 0, and a block never reads past the end.
        start = (start + block) % x.size();
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (pitchAnalyzerBlock);

void tuneEngineBlock (benchmark::State& state)
{
    zarvik::dsp::TuneEngine::Owner engine;
    zarvik::dsp::TuneEngine::create (engine);
    zarvik::dsp::TuneEngine::prepare (engine, block, rate);
    zarvik::dsp::TuneEngine::setFormantShift (engine, (float) state.range (0));
    const auto x = voice (block * 64);
    std::vector<float> out ((size_t) block);
    size_t start = 0;
    for (auto _ : state)
    {
        zarvik::dsp::TuneEngine::process (engine, x.data() + start, out.data(), block);
        start = (start + block) % x.size();
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (tuneEngineBlock)->Arg (0)->Arg (7);

void formantStageBlock (benchmark::State& state)
{
    zarvik::dsp::FormantStage stage;
    stage.prepare (rate);
    stage.reset (true, 0.0f);
    const auto dry = voice (block * 64);
    std::vector<float> wet ((size_t) block);
    size_t start = 0;
    for (auto _ : state)
    {
        // The stage gets wet as a writable buffer, so it is refilled from the matching dry block
        // each time. This copy is part of the measured time.
        std::copy (dry.begin() + (long) start, dry.begin() + (long) start + block, wet.begin());
        stage.process (wet.data(), dry.data() + start, block, true, 2.0f);
        start = (start + block) % dry.size();
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (formantStageBlock);
} // namespace

} // namespace pitch_engines_bench
