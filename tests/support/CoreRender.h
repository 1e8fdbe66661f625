#pragma once

#include "dsp/hwcore/HwModule.h"
#include "support/ModuleRender.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <utility>

namespace zarvik::test
{

/** Runs a stereo unit core (process (float* left, float* right, int count)) over a buffer in place,
    in blocks of `blockSize`; `beforeBlock (start)` may change settings between blocks. A one-channel
    buffer is passed with a null right pointer. */
template <typename Core, typename BeforeBlock>
void runCore (Core& core, juce::AudioBuffer<float>& buffer, int blockSize, BeforeBlock&& beforeBlock)
{
    const int n = buffer.getNumSamples();
    for (int start = 0; start < n; start += blockSize)
    {
        beforeBlock (start);
        const int count = juce::jmin (blockSize, n - start);
        float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, start) : nullptr;
        core.process (buffer.getWritePointer (0, start), right, count);
    }
}

template <typename Core>
void runCore (Core& core, juce::AudioBuffer<float>& buffer, int blockSize = 512)
{
    runCore (core, buffer, blockSize, [] (int) {});
}

/** Runs the one-channel `input` through the frame HwModule<Core> (its mono path) and, apart, a
    fresh core over a two-channel copy of it; `configure (core)` sets both cores up before they are
    prepared. Returns the frame's output and the left channel of the core's stereo output, both
    one channel wide. */
template <typename Core, typename Configure>
std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>> monoFrameAndStereoCore (const juce::AudioBuffer<float>& input, Configure&& configure, double sampleRate, int blockSize = 256)
{
    dsp::HwModule<Core> unit ("unit");
    configure (unit.core);
    unit.bypassed = false;
    auto mono = renderModule (unit, input, { sampleRate, blockSize });

    Core core;
    configure (core);
    core.prepare (sampleRate);
    juce::AudioBuffer<float> stereo (2, input.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        stereo.copyFrom (ch, 0, input, 0, 0, input.getNumSamples());
    runCore (core, stereo, blockSize);
    juce::AudioBuffer<float> left (1, stereo.getNumSamples());
    left.copyFrom (0, 0, stereo, 0, 0, stereo.getNumSamples());
    return { std::move (mono), std::move (left) };
}

/** Index of the first sample at or after `start` whose magnitude exceeds `threshold`, or -1. */
inline int firstIndexAbove (const juce::AudioBuffer<float>& b, int channel, float threshold, int start = 0)
{
    const auto* x = b.getReadPointer (channel);
    for (int i = start; i < b.getNumSamples(); ++i)
        if (std::abs (x[i]) > threshold)
            return i;
    return -1;
}

/** Index of the largest magnitude sample of a channel within [start, start + length). */
inline int peakIndexIn (const juce::AudioBuffer<float>& b, int channel, int start, int length)
{
    const auto* x = b.getReadPointer (channel);
    const int end = juce::jmin (b.getNumSamples(), start + length);
    int best = start;
    for (int i = start; i < end; ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}

} // namespace zarvik::test
