#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

namespace zarvik::ui
{
class UiContext;

/** Gives a loaded catalogue preset its own small adjustment: mix caps, reverb and delay
    settings, one of five air and EQ recipes, and the ghost and demon levels of some presets.
    Every choice follows from the preset id's hash, so a preset always gets the same one. Writes
    go through the context like any edit; ids missing from the parameter table are skipped. */
void applyPresetVariation (UiContext& context, const juce::String& presetId);

/** The writes of a preset's variation in order, before ids missing from the parameter table are
    skipped; `currentValue` reads a parameter's value in display units. */
using PresetVariationWrites = std::vector<std::pair<juce::String, double>>;
PresetVariationWrites presetVariationWrites (const juce::String& presetId, const std::function<double (const juce::String&)>& currentValue);

/** Switches EQ band `band` on at `gainDb` and `frequencyHz`. */
void setVariationEqBand (UiContext& context, int band, double gainDb, double frequencyHz);

/** The catalogue presets that are never varied, the presets whose ghost is switched on, and the
    words of the ids whose demon mixes are set. */
const juce::StringArray& neverVariedPresetIds();
const juce::StringArray& ghostPresetIds();
const juce::StringArray& demonPresetWords();

} // namespace zarvik::ui
