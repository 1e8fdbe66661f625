#include "dsp/hwcore/HwUnits.h"

#include "dsp/hwcore/DeEsserDS.h"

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
    static const char* const tdeessKeys[4] { "tdeess", "tdeessx2", "tdeessx3", "tdeessx4" };
    static const char* const tairKeys[4] { "tair", "tairx2", "tairx3", "tairx4" };
    static const char* const distressKeys[4] { "distress", "distressx2", "distressx3", "distressx4" };
    static const char* const cl1bKeys[4] { "cl1b", "cl1bx2", "cl1bx3", "cl1bx4" };
    static const char* const verb224Keys[4] { "verb224", "verb224x2", "verb224x3", "verb224x4" };

    if (auto m = makeFrom<hwcore::Pre1073> (pre1073Keys, key))
        return m;
    if (auto m = makeFrom<hwcore::EqP1A> (eqp1aKeys, key))
        return m;
    if (auto m = makeFrom<hwcore::DeEsserDS> (tdeessKeys, key))
        return m;
    if (auto m = makeFrom<hwcore::Distress> (distressKeys, key))
        return m;
    if (auto m = makeFrom<hwcore::OptoCL1B> (cl1bKeys, key))
        return m;
    if (auto m = makeFrom<hwcore::Reverb224> (verb224Keys, key))
        return m;
    return makeFrom<hwcore::AirEnhancer> (tairKeys, key);
}

} // namespace zarvik::dsp
