#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace zarvik::test
{

/** Runs a modelled-unit core over a buffer in place, in blocks of `blockSize` samples
    (the whole buffer when 0). A one-channel buffer passes a null right channel. */
template <typename Core>
void runCore (Core& core, juce::AudioBuffer<float>& buffer, int blockSize = 0)
{
    const int n = buffer.getNumSamples();
    const int step = blockSize > 0 ? blockSize : std::max (n, 1);
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    for (int offset = 0; offset < n; offset += step)
    {
        const int count = std::min (step, n - offset);
        core.process (left + offset, right != nullptr ? right + offset : nullptr, count);
    }
}

} // namespace zarvik::test
