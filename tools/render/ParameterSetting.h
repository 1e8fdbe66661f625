#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zuri::render
{

/** A --set resolved against a loaded plug-in: which host parameter, and its normalised value. */
struct ParameterSetting
{
    juce::AudioProcessorParameter* parameter = nullptr;
    float normalisedValue = 0.0f;
    /** The value as the plug-in shows it once set, with its unit ("-6.00 dB"). */
    juce::String shownValue;
};

/** Finds the host parameter that `id` names (the plug-in's parameter id, the host's numeric id
    or the name the host shows) and turns `valueText` into its value through the plug-in's own
    text parsing. A value the plug-in would not show as asked (not a number, out of range, not
    one of the choices) is refused. On failure returns false and says why in `error`. */
bool resolveParameterSetting (juce::AudioPluginInstance& plugin, const juce::String& id, const juce::String& valueText,
                              ParameterSetting& setting, juce::String& error);

} // namespace zuri::render
