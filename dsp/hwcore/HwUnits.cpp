#include "dsp/hwcore/HwUnits.h"

namespace zarvik::dsp
{
namespace
{
template <typename Core>
std::unique_ptr<DspModule> makeFrom (const char* const (&keys)[4], juce::StringRef key)
{
    for (const char* k : keys)
        if (key == juce::StringRef (k))
            return std::make_unique<HwModule<Core>> (k);
    return nullptr;
}
} // namespace

std::unique_ptr<DspModule> makeHwUnit (juce::StringRef key)
{
    static const char* const pre1073Keys[4] { "pre1073", "pre1073x2", "pre1073x3", "pre1073x4" };
    static const char* const eqp1aKeys[4] { "eqp1a", "eqp1ax2", "eqp1ax3", "eqp1ax4" };
    static const char* const tairKeys[4] { "tair", "tairx2", "tairx3", "tairx4" };

    if (auto m = makeFrom<hwcore::Pre1073> (pre1073Keys, key))
        return m;
    if (auto m = makeFrom<hwcore::EqP1A> (eqp1aKeys, key))
        return m;
    return makeFrom<hwcore::AirEnhancer> (tairKeys, key);
}

} // namespace zarvik::dsp
