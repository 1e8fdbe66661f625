/*
 * Turns a chain role into a newly allocated module that the caller owns. Two roles also get a
 * starting setting here, and modelled units go through makeHwUnit, the one branch that reads the
 * instance key. No prepare call is made here, so that remains for the caller.
 */
#include "processor/ChainModules.h"

#include "dsp/CompressorModule.h"
#include "dsp/DemonModule.h"
#include "dsp/GainModule.h"
#include "dsp/GateModule.h"
#include "dsp/GhostConvEngine.h"
#include "dsp/LimiterModule.h"
#include "dsp/PitchCorrectorModule.h"
#include "dsp/StereoWidthModule.h"
#include "dsp/hwcore/CurveModule.h"
#include "dsp/hwcore/HwUnits.h"
#include "dsp/hwcore/SuiteNoiseModule.h"

namespace zarvik
{

std::unique_ptr<dsp::DspModule> makeChainModule (ChainModuleRole role, const char* instanceKey)
{
    switch (role)
    {
        case ChainModuleRole::inputGain:        return std::make_unique<dsp::GainModule>();
        case ChainModuleRole::outputGain:       return std::make_unique<dsp::GainModule>();
        case ChainModuleRole::gate:             return std::make_unique<dsp::GateModule>();
        case ChainModuleRole::noiseSuppressor:  return std::make_unique<dsp::SuiteNoiseModule>();
        case ChainModuleRole::pitch:            return std::make_unique<dsp::PitchCorrectorModule>();
        case ChainModuleRole::harmoniser:       return std::make_unique<dsp::DemonModule>();
        case ChainModuleRole::compressor:       return std::make_unique<dsp::CompressorModule>();
        case ChainModuleRole::secondCompressor:
        {
            // Both compressors share one class; the model number is what this role adds.
            auto comp2 = std::make_unique<dsp::CompressorModule>();
            comp2->model = 2;
            return comp2;
        }
        case ChainModuleRole::width:            return std::make_unique<dsp::StereoWidthModule>();
        case ChainModuleRole::limiter:          return std::make_unique<dsp::LimiterModule>();
        case ChainModuleRole::convolution:      return std::make_unique<plimghost::GhostConvEngine>();
        case ChainModuleRole::dynamicEq:
        {
            // ChainEngine counts such a slot as enabled while its module's bypass flag is clear,
            // so a new curve stays out until something clears it.
            auto curve = std::make_unique<dsp::CurveModule>();
            curve->bypassed = true;
            return curve;
        }
        case ChainModuleRole::modelledUnit:
        {
            // Every modelled kind has its core; the instance key picks the kind.
            auto unit = dsp::makeHwUnit (instanceKey);
            // Checked in debug builds only; in release a null result goes on to the caller.
            jassert (unit != nullptr);
            return unit;
        }
    }
    // Reached only by a value outside the enumerators, since every case returns.
    jassertfalse;
    return nullptr;
}

} // namespace zarvik
