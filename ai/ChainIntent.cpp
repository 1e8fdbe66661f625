#include "ai/ChainIntent.h"

#include "params/ParamSpec.h"

#include <cmath>

namespace zarvik::ai
{
namespace
{
/** Lower-cased display names to the first spec id that carries them, built once. */
const std::map<juce::String, juce::String, ParamKeyLess>& displayNameIndex()
{
    static const auto index = []
    {
        std::map<juce::String, juce::String, ParamKeyLess> m;
        for (const auto& spec : paramSpecs())
            m.emplace (juce::String (spec.name).toLowerCase(), juce::String (spec.id));
        return m;
    }();
    return index;
}

/** A concept amount as every writer stores it: finite and within -100..100. */
float cleanAmount (float amount) noexcept
{
    return std::isfinite (amount) ? juce::jlimit (-100.0f, 100.0f, amount) : 0.0f;
}
} // namespace

//==============================================================================
bool resolveModuleWord (const juce::String& word, TargetRef& ref)
{
    const auto w = word.trim().toLowerCase();
    if (w.isEmpty())
        return false;
    juce::String found;
    if (const auto* info = findModuleInfo (w))
        found = info->id;
    if (found.isEmpty())
        for (const auto& alias : moduleAliases())
            if (w == alias.word)
            {
                found = alias.id;
                break;
            }
    if (found.isEmpty())
        for (const auto& info : moduleInfos())
            if (info.label != nullptr && w.equalsIgnoreCase (juce::String::fromUTF8 (info.label)))
            {
                found = info.id;
                break;
            }
    if (found.isEmpty())
        return false;
    ref.kind = TargetRef::kindModule;
    ref.moduleId = found;
    return true;
}

TargetRef resolveTarget (const juce::String& word, int mode)
{
    TargetRef ref;
    const auto w = word.trim().toLowerCase();
    if (w.isEmpty())
        return ref;
    if (mode == (int) IntentKind::bypass && resolveModuleWord (w, ref))
        return ref;
    if (const auto* row = findConcept (w))
    {
        ref.kind = TargetRef::kindConcept;
        ref.conceptIndex = row->index;
        return ref;
    }
    if (findParamSpec (w) != nullptr)
    {
        ref.kind = TargetRef::kindControl;
        ref.controlId = w;
        return ref;
    }
    for (const auto& alias : controlAliases())
        if (w == alias.word)
        {
            ref.kind = TargetRef::kindControl;
            ref.controlId = alias.id;
            return ref;
        }
    if (const auto found = displayNameIndex().find (w); found != displayNameIndex().end())
    {
        ref.kind = TargetRef::kindControl;
        ref.controlId = found->second;
        return ref;
    }
    resolveModuleWord (w, ref);
    return ref;
}

//==============================================================================
ChainIntent::ChainIntent (ChangeHistory& h, juce::AudioProcessorValueTreeState& p)
    : base (PresetDocument::fromParameters (p, {})), history (h), parameters (p)
{
}

IntentState ChainIntent::captureState() const
{
    const juce::ScopedLock sl (lock);
    return { base, amounts, presetId, presetName, overrides, suppressed, explicitParams };
}

void ChainIntent::takeState (const IntentState& state)
{
    const juce::ScopedLock sl (lock);
    base = state.base;
    for (size_t i = 0; i < amounts.size(); ++i)
        amounts[i] = cleanAmount (state.amounts[i]);
    presetId = state.presetId;
    presetName = state.presetName;
    overrides = state.overrides;
    suppressed = state.suppressed;
    explicitParams = state.explicitParams;
}

void ChainIntent::restoreState (const IntentState& state)
{
    takeState (state);
}

PresetDocument ChainIntent::resolveCurrent() const
{
    const juce::ScopedLock sl (lock);
    return resolve (base, amounts, nullptr, &overrides, &suppressed, &explicitParams);
}

float ChainIntent::currentValue (const juce::String& id) const
{
    if (auto* parameter = parameters.getParameter (id))
        return parameter->convertFrom0to1 (parameter->getValue());
    return 0.0f;
}

void ChainIntent::absorbManualEdits()
{
    const juce::ScopedLock sl (lock);
    const auto current = PresetDocument::fromParameters (parameters, {});
    const auto resolved = resolveCurrent();
    for (const auto& [id, value] : current.values)
    {
        const auto* spec = findParamSpec (id);
        if (spec == nullptr || ! std::isfinite (value))
            continue;
        if (const auto r = resolved.values.find (id); r != resolved.values.end())
        {
            const float d = value - r->second;
            if (std::abs (d) < 1.0e-4f)
                continue;
            auto& b = base.values[id];
            b = juce::jlimit (spec->minValue, spec->maxValue, (std::isfinite (b) ? b : spec->defaultValue) + d);
        }
        else
        {
            const auto b = base.values.find (id);
            if (b != base.values.end() && std::abs (b->second - value) <= 1.0e-4f)
                continue;
            base.values[id] = juce::jlimit (spec->minValue, spec->maxValue, value);
        }
    }
}

void ChainIntent::setBase (const PresetDocument& document)
{
    const juce::ScopedLock sl (lock);
    base = document;
    for (const auto& spec : paramSpecs())
        base.values.emplace (juce::String (spec.id), spec.defaultValue);
}

void ChainIntent::setCurrentPreset (const juce::String& id, const juce::String& name)
{
    const juce::ScopedLock sl (lock);
    presetId = id;
    presetName = name;
}

void ChainIntent::rebaseOnCurrent()
{
    const juce::ScopedLock sl (lock);
    base = PresetDocument::fromParameters (parameters, {});
    amounts.fill (0.0f);
    overrides.clear();
    suppressed.clear();
    explicitParams.clear();
    presetId.clear();
    presetName.clear();
}

void ChainIntent::clearMacroLayer()
{
    const juce::ScopedLock sl (lock);
    explicitParams.clear();
    amounts.fill (0.0f);
    overrides.clear();
    suppressed.clear();
}

} // namespace zarvik::ai
