#pragma once

#include "processor/DspModule.h"

#include <memory>

namespace zarvik
{

/** Every built-in module the chain engine owns, by the role it plays there. */
enum class ChainModuleRole
{
    inputGain,
    outputGain,
    gate,
    noiseSuppressor,
    pitch,
    harmoniser,
    compressor,
    secondCompressor,
    width,
    limiter,
    convolution,
    dynamicEq,    // every instance of "curve"
    modelledUnit  // every instance of the sixteen modelled kinds
};

/** Builds the module for one role. `instanceKey` is the effect key of the instance
    (a text that outlives the module) and matters only to the modelled units, whose kind it
    names; a key of no modelled kind gives no module. */
std::unique_ptr<dsp::DspModule> makeChainModule (ChainModuleRole role, const char* instanceKey);

} // namespace zarvik
