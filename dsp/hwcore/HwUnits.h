#pragma once

#include "dsp/hwcore/AirEnhancer.h"
#include "dsp/hwcore/ChorusCE1.h"
#include "dsp/hwcore/ClipperTC.h"
#include "dsp/hwcore/Console4000E.h"
#include "dsp/hwcore/DeEsserDS.h"
#include "dsp/hwcore/Distress.h"
#include "dsp/hwcore/EqP1A.h"
#include "dsp/hwcore/HwModule.h"
#include "dsp/hwcore/KivLimiter.h"
#include "dsp/hwcore/LumenVerb.h"
#include "dsp/hwcore/OptoCL1B.h"
#include "dsp/hwcore/Pre1073.h"
#include "dsp/hwcore/Reverb224.h"
#include "dsp/hwcore/SpoolDelay.h"
#include "dsp/hwcore/TapeEcho201.h"
#include "dsp/hwcore/TapeMachine.h"
#include "dsp/hwcore/VoicesDoubler.h"

#include <memory>

namespace zarvik::dsp
{

using Pre1073Module = HwModule<hwcore::Pre1073>;
using EqP1AModule = HwModule<hwcore::EqP1A>;
using AirEnhancerModule = HwModule<hwcore::AirEnhancer>;
using DeEsserDSModule = HwModule<hwcore::DeEsserDS>;
using DistressModule = HwModule<hwcore::Distress>;
using OptoCL1BModule = HwModule<hwcore::OptoCL1B>;
using Reverb224Module = HwModule<hwcore::Reverb224>;
using ChorusCE1Module = HwModule<hwcore::ChorusCE1>;
using TapeEcho201Module = HwModule<hwcore::TapeEcho201>;
using TapeMachineModule = HwModule<hwcore::TapeMachine>;
using SpoolDelayModule = HwModule<hwcore::SpoolDelay>;
using LumenVerbModule = HwModule<hwcore::LumenVerb>;
using VoicesDoublerModule = HwModule<hwcore::VoicesDoubler>;
using Console4000EModule = HwModule<hwcore::Console4000E>;
using ClipperTCModule = HwModule<hwcore::ClipperTC>;
using KivLimiterModule = HwModule<hwcore::KivLimiter>;

/** A new, bypassed modelled unit for an instance key such as "pre1073" or "tairx3", or nullptr
    when the key names no modelled unit (the curve equaliser is its own module). The unit
    keeps its own copy of the key's literal. */
std::unique_ptr<DspModule> makeHwUnit (juce::StringRef instanceKey);

} // namespace zarvik::dsp
