/*
 * Turns an instance key into a newly allocated module around the matching DSP core. Each core type
 * has a table of four keys, one per instance, and the factory tries the tables in turn until one
 * holds the key. A further core type needs both a table and a tryKind line, and its keys must
 * differ from those in the other tables, because the first match wins.
 */
#include "dsp/hwcore/HwUnits.h"

#include <type_traits>

namespace zarvik::dsp
{
namespace
{
using Keys = const char* const[4];

template <typename Core>
std::unique_ptr<DspModule> makeFrom (const Keys& keys, juce::StringRef key)
{
    // The module is given the table's pointer k, not the caller's key, whose text may not live as
    // long as the unit.
    for (const char* k : keys)
        if (key == juce::StringRef (k))
            return std::make_unique<HwModule<Core>> (k);
    return nullptr;
}
} // namespace

std::unique_ptr<DspModule> makeHwUnit (juce::StringRef key)
{
    // The instance keys are literals: every unit keeps a pointer to its own.
    static Keys pre1073 { "pre1073", "pre1073x2", "pre1073x3", "pre1073x4" };
    static Keys eqp1a { "eqp1a", "eqp1ax2", "eqp1ax3", "eqp1ax4" };
    static Keys distress { "distress", "distressx2", "distressx3", "distressx4" };
    static Keys cl1b { "cl1b", "cl1bx2", "cl1bx3", "cl1bx4" };
    static Keys ce1 { "ce1", "ce1x2", "ce1x3", "ce1x4" };
    static Keys echo201 { "echo201", "echo201x2", "echo201x3", "echo201x4" };
    static Keys verb224 { "verb224", "verb224x2", "verb224x3", "verb224x4" };
    static Keys tdeess { "tdeess", "tdeessx2", "tdeessx3", "tdeessx4" };
    static Keys tair { "tair", "tairx2", "tairx3", "tairx4" };
    static Keys tape { "tape", "tapex2", "tapex3", "tapex4" };
    static Keys spool { "spool", "spoolx2", "spoolx3", "spoolx4" };
    static Keys lumen { "lumen", "lumenx2", "lumenx3", "lumenx4" };
    static Keys tlim { "tlim", "tlimx2", "tlimx3", "tlimx4" };
    static Keys clip { "clip", "clipx2", "clipx3", "clipx4" };
    static Keys voices { "voices", "voicesx2", "voicesx3", "voicesx4" };
    static Keys e4000 { "e4000", "e4000x2", "e4000x3", "e4000x4" };

    std::unique_ptr<DspModule> unit;
    // The first argument is an empty type tag, so the core type is passed without constructing a
    // core. Once a unit exists, the remaining calls do nothing.
    auto tryKind = [&] (auto core, const Keys& keys) {
        if (unit == nullptr)
            unit = makeFrom<typename decltype (core)::type> (keys, key);
    };
    // For "tairx3" the first eight calls leave the unit null, and the ninth finds the third key of
    // its table and builds an AirEnhancer module.
    tryKind (std::type_identity<hwcore::Pre1073> {}, pre1073);
    tryKind (std::type_identity<hwcore::EqP1A> {}, eqp1a);
    tryKind (std::type_identity<hwcore::Distress> {}, distress);
    tryKind (std::type_identity<hwcore::OptoCL1B> {}, cl1b);
    tryKind (std::type_identity<hwcore::ChorusCE1> {}, ce1);
    tryKind (std::type_identity<hwcore::TapeEcho201> {}, echo201);
    tryKind (std::type_identity<hwcore::Reverb224> {}, verb224);
    tryKind (std::type_identity<hwcore::DeEsserDS> {}, tdeess);
    tryKind (std::type_identity<hwcore::AirEnhancer> {}, tair);
    tryKind (std::type_identity<hwcore::TapeMachine> {}, tape);
    tryKind (std::type_identity<hwcore::SpoolDelay> {}, spool);
    tryKind (std::type_identity<hwcore::LumenVerb> {}, lumen);
    tryKind (std::type_identity<hwcore::KivLimiter> {}, tlim);
    tryKind (std::type_identity<hwcore::ClipperTC> {}, clip);
    tryKind (std::type_identity<hwcore::VoicesDoubler> {}, voices);
    tryKind (std::type_identity<hwcore::Console4000E> {}, e4000);
    return unit;
}

} // namespace zarvik::dsp
