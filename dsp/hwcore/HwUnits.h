#pragma once

#include "dsp/hwcore/AirEnhancer.h"
#include "dsp/hwcore/EqP1A.h"
#include "dsp/hwcore/HwModule.h"
#include "dsp/hwcore/Pre1073.h"

#include <memory>

namespace zarvik::dsp
{

using Pre1073Module = HwModule<hwcore::Pre1073>;
using EqP1AModule = HwModule<hwcore::EqP1A>;
using AirEnhancerModule = HwModule<hwcore::AirEnhancer>;

/** A new, bypassed modelled unit for an instance key such as "pre1073" or "tairx3", or nullptr
    when the key names no unit built here. The unit keeps its own copy of the key's literal. */
std::unique_ptr<DspModule> makeHwUnit (juce::StringRef instanceKey);

} // namespace zarvik::dsp
