#include "processor/ChainModules.h"

#include "processor/PlaceholderModule.h"

namespace zarvik
{

std::unique_ptr<dsp::DspModule> makeChainModule (ChainModuleRole role, const char* instanceKey)
{
    // Placeholders carry the names and the starting bypass state of the modules they stand for:
    // modelled units and dynamic equalisers start bypassed by their own constructors.
    switch (role)
    {
        case ChainModuleRole::inputGain:        return std::make_unique<PlaceholderModule> ("gain");
        case ChainModuleRole::outputGain:       return std::make_unique<PlaceholderModule> ("gain");
        case ChainModuleRole::gate:             return std::make_unique<PlaceholderModule> ("gate");
        case ChainModuleRole::noiseSuppressor:  return std::make_unique<PlaceholderModule> ("ZazuvAzev");
        case ChainModuleRole::pitch:            return std::make_unique<PlaceholderModule> ("pitch");
        case ChainModuleRole::harmoniser:       return std::make_unique<PlaceholderModule> ("demon");
        case ChainModuleRole::compressor:       return std::make_unique<PlaceholderModule> ("compressor");
        case ChainModuleRole::secondCompressor: return std::make_unique<PlaceholderModule> ("compressor");
        case ChainModuleRole::width:            return std::make_unique<PlaceholderModule> ("width");
        case ChainModuleRole::limiter:          return std::make_unique<PlaceholderModule> ("limiter");
        case ChainModuleRole::convolution:      return std::make_unique<PlaceholderModule> ("ghost-conv");
        case ChainModuleRole::dynamicEq:        return std::make_unique<PlaceholderModule> ("curve", true);
        case ChainModuleRole::modelledUnit:     return std::make_unique<PlaceholderModule> (instanceKey, true);
    }
    return std::make_unique<PlaceholderModule> (instanceKey);
}

} // namespace zarvik
