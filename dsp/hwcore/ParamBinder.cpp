/*
 * Carries live parameter values to the chain's modules. The id, range and lookup helpers serve
 * binding; afterwards pushUnit finds the module for a kind and instance, sets its bypass flag and
 * hands the values to the unit's writer. The memo overload skips that writer while nothing it
 * remembers has changed.
 */
#include "dsp/hwcore/ParamBinder.h"

#include "params/ParamSpec.h"

#include <cstring>

namespace zarvik::dsp
{

juce::String instanceParamId (const juce::String& id, int instance)
{
    const int underscore = id.indexOfChar ('_');
    if (instance <= 0 || underscore < 0)
        return id;
    return id.substring (0, underscore) + "x" + juce::String (instance + 1) + id.substring (underscore);
}

BoundRange boundRangeOf (const juce::String& paramId)
{
    if (const auto* spec = findParamSpec (paramId))
        return { spec->minValue, spec->maxValue, true };
    // Here known stays false, so bindIds drops the value pointer and the parameter reads as
    // missing.
    return {};
}

RawValueLookup treeLookup (juce::AudioProcessorValueTreeState& tree)
{
    return [&tree] (const juce::String& id) { return tree.getRawParameterValue (id); };
}

DspModule* pushUnit (BinderHost& host, const BoundValues& values, const BoundUnit& unit, int instance, bool activeWhenOnMissing,
                     PushedSettings& memo, std::uint32_t* bits, bool valuesMayHaveMoved) noexcept
{
    const int index = effectIndexOf (unit.kind, instance);
    auto* module = host.moduleAt (index);
    if (module == nullptr)
    {
        // A module that turns up here later, even at the same address, then gets its bypass and
        // settings afresh.
        memo.valid = false;
        memo.bypassKnown = false;
        return nullptr;
    }

    if (valuesMayHaveMoved || ! memo.bypassKnown)
    {
        memo.bypass = ! values.isOn (0, activeWhenOnMissing);
        memo.bypassKnown = true;
    }
    module->bypassed = memo.bypass;
    if (unit.writeSettings == nullptr)
        return module;

    const bool onSend = host.routeAt (index) >= 1;
    const bool sameUnit = memo.valid && memo.module == module && memo.epoch == module->settingsEpoch && memo.onSend == onSend;
    if (sameUnit && ! valuesMayHaveMoved)
        return module;

    // The bits are brought up to date before any write, so that they always hold the values the
    // unit's settings were last written from (or last found equal to).
    std::uint32_t changed = 0;
    // There is no early exit at the first difference: a stale pattern left behind would count as
    // another move on the next push.
    for (int i = 0; i < values.count(); ++i)
    {
        const auto b = values.bits (i);
        changed |= b ^ bits[i];
        bits[i] = b;
    }
    if (sameUnit && changed == 0)
        return module;

    unit.writeSettings (*module, values, onSend);
    memo.module = module;
    // Read after the write, so an epoch advanced by the writer itself does not force another write
    // next time.
    memo.epoch = module->settingsEpoch;
    memo.onSend = onSend;
    memo.valid = true;
    return module;
}

DspModule* pushUnit (BinderHost& host, const BoundValues& values, const BoundUnit& unit, int instance, bool activeWhenOnMissing) noexcept
{
    const int index = effectIndexOf (unit.kind, instance);
    auto* module = host.moduleAt (index);
    if (module == nullptr)
        return nullptr;

    module->bypassed = ! values.isOn (0, activeWhenOnMissing);
    if (unit.writeSettings != nullptr)
        unit.writeSettings (*module, values, host.routeAt (index) >= 1);
    return module;
}

} // namespace zarvik::dsp
