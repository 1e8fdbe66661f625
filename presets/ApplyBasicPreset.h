#pragma once

#include "presets/BasicPresets.h"
#include "processor/ChangeHistory.h"

#include <vector>

namespace zarvik
{

class ZarvikProcessor;

/** The 22 modules whose switches every basic preset writes, in writing order. */
extern const char* const BasicSwitchModules[22];

/** The whole value list a basic preset writes, in order: the 22 module switches, the row's
    known values, its seeded curve variation and its limiter setting. The last entry for an id wins. */
std::vector<ParamValue> basicPresetValues (const BasicPreset& row);

/** Appends the varied frequency (and, for bands other than cuts, gain) of every curve band that
    `values` switches on, seeded by the preset id; a band reads only its own ids. */
void appendCurveVariation (std::vector<ParamValue>& values, const juce::String& presetId);

/** Resets the rack and applies the basic preset with exactly this id: values, effect order,
    sends and, for the lo-fi tape preset, the second curve EQ. False, with nothing changed, for an
    id no row has. Message thread. */
bool applyBasicPreset (ZarvikProcessor& processor, const juce::String& id);

} // namespace zarvik
