/*
 * Measures the throughput of DemonModule in three modes. One second of tone is synthesised up
 * front, and the timed loop copies successive blocks of it into a work buffer for the module.
 */
#include <benchmark/benchmark.h>

#include "dsp/DemonModule.h"

#include <cmath>

namespace demon_bench
{

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// One stereo block of the harmoniser on a 200 Hz harmonic voice; the argument is the mode
// (0 plain voices, 1 formants restored, 2 formants shifted).
void demonBlock (benchmark::State& state)
{
    zarvik::dsp::DemonModule demon;
    demon.mode = (int) state.range (0);
    demon.sub = 0.5f;
    demon.growl = 0.3f;
    demon.chorus = 0.3f;
    demon.prepareModule ({ rate, (juce::uint32) block, 2 });

    juce::AudioBuffer<float> source (2, (int) rate);
    for (int i = 0; i < source.getNumSamples(); ++i)
    {
        double s = 0.0;
        // Amplitudes fall as 1/h, so the eight harmonics sum to at most about 2.72 and the 0.2
        // scale keeps peaks below 0.55.
        for (int h = 1; h <= 8; ++h)
            s += std::sin (2.0 * 3.14159265358979323846 * 200.0 * h * i / rate) / h;
        source.setSample (0, i, (float) (0.2 * s));
        source.setSample (1, i, (float) (0.2 * s));
    }

    juce::AudioBuffer<float> buffer (2, block);
    int position = 0;
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, position, block);
        // The modulo by 47488 keeps position + 512 within the 48000 samples; after 93 blocks,
        // 47616 wraps to 128.
        position = (position + block) % (source.getNumSamples() - block);
        demon.processModule (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
}
} // namespace

BENCHMARK (demonBlock)->Arg (0)->Arg (1)->Arg (2);

} // namespace demon_bench
