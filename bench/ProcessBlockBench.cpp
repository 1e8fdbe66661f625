#include <benchmark/benchmark.h>

#include "processor/ZarvikProcessor.h"

#include <cmath>
#include <memory>

namespace
{
/** The default rack at 48 kHz stereo; the counter "realtime" is audio seconds per CPU second. */
void processBlockDefaultRack (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const int block = (int) state.range (0);
    auto processor = std::make_unique<zarvik::ZarvikProcessor>();
    processor->prepareToPlay (rate, block);

    juce::AudioBuffer<float> source (2, block), buffer (2, block);
    for (int i = 0; i < block; ++i)
        for (int ch = 0; ch < 2; ++ch)
            source.setSample (ch, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Seconds of audio rendered per second of processing: the real-time factor.
    state.counters["rt_factor"] = benchmark::Counter ((double) block / rate * (double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (processBlockDefaultRack)->Arg (32)->Arg (128)->Arg (512)->Arg (2048)->Unit (benchmark::kMicrosecond);
