#pragma once

#include "params/ParamSpec.h"
#include "processor/PresetDocument.h"

namespace zarvik
{

/** Upgrades a parsed document of schema 2 to 6 in place, one version at a time.
    Returns true when the object now holds the current schema; any other version is left untouched. */
bool migratePresetDocument (juce::DynamicObject& document, int version);

/** Adds a "modules" member for the module, holding all of its parameters at their defaults, unless present. */
void addModuleDefaults (juce::DynamicObject& document, const juce::String& moduleId);

/** Adds the parameter at its default under its module in "modules", unless it is already there. */
void addParamDefault (juce::DynamicObject& document, const ParamSpec& spec);

/** Replaces the retired harmoniser parameter "demon_formant" by the parameters that took its place. */
void rewriteLegacyDemonFormant (ParamMap& values);

} // namespace zarvik
