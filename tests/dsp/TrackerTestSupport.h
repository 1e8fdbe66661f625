#pragma once

#include "dsp/pitch/F0Tracker.h"

#include <BinaryData.h>

#include <algorithm>
#include <vector>

namespace zarvik::test
{

/** Loads the plug-in's embedded pitch network into a tracker. */
inline bool loadEmbeddedTrackerModel (dsp::F0Tracker& tracker)
{
    return tracker.loadModel (BinaryData::F0Tracker_crpt, (std::size_t) BinaryData::F0Tracker_crptSize);
}

/** Runs a tracker without its thread: each block is processed, then every frame that became
    available is analysed, as the worker would between two audio callbacks. */
inline std::vector<float> runTrackerSynchronously (dsp::F0Tracker& tracker, const float* input, int numSamples, int blockSize = 256)
{
    std::vector<float> out ((size_t) numSamples, 0.0f);
    for (int i = 0; i < numSamples; i += blockSize)
    {
        const int n = std::min (blockSize, numSamples - i);
        tracker.process (input + i, out.data() + i, n);
        tracker.analysePendingFrames();
    }
    return out;
}

} // namespace zarvik::test
