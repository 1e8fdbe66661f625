#pragma once

// What the goal rows share with the rows that compare the rack against other plug-ins.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace goals_bench
{

/** CPU seconds of the calling thread. */
double threadCpuSeconds() noexcept;

/** Three seconds of a sung-like voice (48 kHz stereo) in 512-sample blocks. */
const std::vector<juce::AudioBuffer<float>>& voice();

/** Best CPU seconds a block of the typical chain over three passes of that voice, measured now. */
double typicalChainSecondsPerBlock();

} // namespace goals_bench
