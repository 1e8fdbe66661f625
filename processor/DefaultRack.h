#pragma once

#include "processor/ChangeHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace zarvik
{

/** The six modelled units a new rack starts with switched on. */
const juce::StringArray& defaultEnabledHardware();

/** The default module set, in the order it is applied: the first-instance switches that `state`
    holds (on for the six default units), the built-in switches, the de-esser and air settings,
    every extra-instance switch off, then the compressor's starting values. Plain units. */
std::vector<ParamValue> defaultModuleValues (const juce::AudioProcessorValueTreeState& state);

/** Writes plain values with host notification, each clamped to its parameter's range; ids the
    tree does not hold and values that are not finite are skipped. */
void applyPlainValues (juce::AudioProcessorValueTreeState& state, const std::vector<ParamValue>& values);

} // namespace zarvik
