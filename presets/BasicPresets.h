#pragma once

#include "presets/PresetValue.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace zarvik
{

/** Where a preset routes one effect: 0 the main chain, 1..4 a built-in send bus. */
struct PresetSend
{
    const char* module;
    std::int32_t bus;
};

/** One recipe of the basic preset catalog. All strings are static literals. */
struct BasicPreset
{
    const char* id;                     // "basics." + a lower-case hyphenated slug
    const char* name;                   // display name
    std::vector<const char*> modules;   // modules switched on; only membership counts
    std::vector<PresetValue> overrides; // application order; a later entry for an id wins
    std::vector<const char*> order;     // modules placed next to each other in the effect order
    std::vector<PresetSend> sends;
};

/** The 25 basic presets, in browser order. */
using BasicPresetCatalog = std::vector<BasicPreset>;

/** Makes the 25 rows; only basicPresetCatalog calls it. */
BasicPresetCatalog buildBasicPresetCatalog();

/** The catalog, built on the first call (from any thread). */
const BasicPresetCatalog& basicPresetCatalog();

/** The row whose id equals `id` exactly (case-sensitive, whole string), or nullptr. */
const BasicPreset* findBasicPreset (const juce::String& id);

//==============================================================================
/** The 15 default modules, then "width", "voices" and "ghost" for the flags that are set. */
std::vector<const char*> basicModules (bool width, bool ghost, bool voices);

/** The 15 default modules followed by `ids` in their order. */
std::vector<const char*> basicModulesPlus (const char* const* ids, int count);

/** A row's override list: the parameter defaults, the de-esser block, the row's own values, the
    fixed block, then the tape and distress output makeup the row's own inputs call for. */
std::vector<PresetValue> basicOverrides (const PresetValue* values, int count);

/** Copies of a constant array of (C string, four-byte number) pairs, in order. */
template <typename Pair>
std::vector<Pair> copyPairList (const Pair* pairs, int count)
{
    return std::vector<Pair> (pairs, pairs + juce::jmax (0, count));
}

} // namespace zarvik
