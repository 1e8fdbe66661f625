#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace zarvik
{

/** Number of built-in effects that can be placed, reordered and routed. */
constexpr int numEffects = 75;

/** Number of modelled kinds that exist in four numbered instances. */
constexpr int numMultiInstanceKinds = 17;

/** Index of the first instance of the first multi-instance kind ("pre1073"). */
constexpr int firstMultiInstanceIndex = 7;

/** Index of the first extra instance ("pre1073x2"). */
constexpr int firstExtraInstanceIndex = firstMultiInstanceIndex + numMultiInstanceKinds;

/** The 75 effect keys by effect index: seven built-in effects, the 17 first instances,
    then every "x2", every "x3" and every "x4" instance. Immutable; any thread. */
const juce::StringArray& effectKeys();

/** Index of an exact, case-sensitive effect key (no trimming), or -1. */
int effectKeyIndex (const juce::String& key);

/** The 17 keys of indices 7 to 23, in index order. */
const juce::StringArray& firstInstanceKeys();

/** The 51 keys of indices 24 to 74, in index order. */
const juce::StringArray& extraInstanceKeys();

/** The default chain order as effect indices: 24 base keys, each multi-instance kind
    followed at once by its instances 2, 3 and 4. */
const std::array<int, numEffects>& defaultEffectOrder();

/** Effect index of instance `instance` (1..4) of the multi-instance kind `kind` (0..16). */
constexpr int instanceEffectIndex (int kind, int instance) noexcept
{
    return instance <= 1 ? firstMultiInstanceIndex + kind
                         : firstExtraInstanceIndex + numMultiInstanceKinds * (instance - 2) + kind;
}

} // namespace zarvik
