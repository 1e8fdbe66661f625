#pragma once

#include "processor/DspModule.h"

#include <functional>

namespace zarvik::test
{

/** How to run a module offline. */
struct RenderSettings
{
    RenderSettings (double rate = 48000.0, int block = 512, bool prepareFirst = true, std::function<void (int)> before = {})
        : sampleRate (rate), blockSize (block), prepare (prepareFirst), beforeBlock (std::move (before))
    {
    }

    double sampleRate = 48000.0;
    int blockSize = 512;                 // also the prepared maximum block size
    bool prepare = true;                 // prepareModule with the rate, block size and input channels first
    std::function<void (int)> beforeBlock; // called with each block's start sample, as a render step would write settings
};

/** Runs `input` through `module` in blocks of `blockSize` via the chain's wrappers
    (prepareModule, processModule) and returns the output; the input is left untouched. */
juce::AudioBuffer<float> renderModule (dsp::DspModule& module, const juce::AudioBuffer<float>& input, const RenderSettings& settings = {});

} // namespace zarvik::test
